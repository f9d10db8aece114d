// The fuzz stage's self-check: libFuzzer must find the canary library's crash
// within its budget, which it only can when that library is instrumented.
#include "FuzzCanary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzCanary::probe(data, size);
    return 0;
}
