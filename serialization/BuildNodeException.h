#pragma once

#include "NodeException.h"

namespace Serialization {

// A node was built, linked or released wrongly.
class BuildNodeException : public NodeException
{
public:
    using NodeException::NodeException;
};

} // namespace Serialization
