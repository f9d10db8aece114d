// Deliberately racy: two threads increment a plain int. Built only for the CI
// self-check that ThreadSanitizer reports what it should.
#include <cstdio>
#include <thread>

static int counter = 0;

int main()
{
    auto bump = [] {
        for (int i = 0; i < 100000; ++i)
            ++counter;
    };
    std::thread a(bump);
    std::thread b(bump);
    a.join();
    b.join();
    std::printf("%d\n", counter);
    return 0;
}
