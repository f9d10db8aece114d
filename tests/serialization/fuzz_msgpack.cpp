// Decoder fuzz target: every input either decodes or throws a
// Serialization::Exception, every node is back in the pool afterwards, and a
// decoded tree encodes and decodes again to the same values and bytes.
#include "ByteArrayWriteBuffer.h"
#include "MsgPackDeserializer.h"
#include "MsgPackSerializer.h"
#include "Node.h"
#include "NodePool.h"
#include "ParseNodeException.h"
#include "ReadBuffer.h"
#include "TreeText.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Serialization;

namespace {

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_msgpack: %s\n", what);
        std::abort();
    }
}

// Each decoded node needs at least one input byte (chunks even more), so two
// trees of an input never take more than this; with that many free nodes the
// pool never grows during a run and its free count must come back exactly.
void topUp(NodePool &pool, size_t size)
{
    const int need = int(2 * size + 16);
    std::vector<Node *> fresh;
    while (pool.freeCount() + int(fresh.size()) < need)
        fresh.push_back(pool.create());
    for (Node *node : fresh)
        node->release();
}

// Decodes one value; null when the input was refused (the partial tree is
// released).
Node *decode(NodePool &pool, const uint8_t *data, size_t size)
{
    std::vector<uint8_t> input(data, data + size);
    ReadBuffer buffer(input.data(), int(size), int(size));
    try {
        return MsgPackDeserializer(buffer).deserialize(&pool);
    } catch (const ParseNodeException &e) {
        require(e.tree() == e.node(), "exception tree and node differ");
        if (e.tree())
            e.tree()->release();
    } catch (const Exception &) { }
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static NodePool pool;
    topUp(pool, size);
    const int free = pool.freeCount();
    Node *tree = decode(pool, data, size);
    if (tree) {
        const QByteArray bytes = TreeText::encode(tree);
        Node *again = decode(pool, reinterpret_cast<const uint8_t *>(bytes.constData()),
                             size_t(bytes.size()));
        require(again, "an encoded tree does not decode");
        require(TreeText::text(again, TreeText::Mode::Values)
                        == TreeText::text(tree, TreeText::Mode::Values),
                "values changed in a round trip");
        require(TreeText::encode(again) == bytes, "encoding is not stable");
        again->release();
        tree->release();
    }
    require(pool.freeCount() == free, "a node was lost");
    return 0;
}
