#pragma once

#include "Ptr.h"
#include "Resource.h"

#include <QString>

// Resource classes for the tests; two of them, so that a handle can be of the
// wrong class.
namespace Media {

class Probe : public Resource
{
    Q_OBJECT
public:
    explicit Probe(ResourcePtr parent = {}, const QString &name = {})
        : Resource(parent)
    {
        setObjectName(name);
    }
};

class OtherProbe : public Resource
{
    Q_OBJECT
public:
    OtherProbe()
        : Resource({})
    { }
};

} // namespace Media

MEDIA_DECLARE_PTR(Probe)
MEDIA_DECLARE_PTR(OtherProbe)
