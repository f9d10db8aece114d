/*
 * Builds what KnobFixture declares: a company, a factory in the test's thread and two announced
 * engines; destruction removes the company.
 */
#include "KnobFixture.h"

using namespace Media;

namespace {

Ptr<Engine> announcedEngine(const QString &name, const Ptr<Factory> &factory)
{
    Ptr<Engine> engine = new Engine(name, factory);
    engine->announce();
    return engine;
}

} // namespace

KnobFixture::KnobFixture()
    : company(new Company)
    , factory(new Factory("main", company, false))
    , engine(announcedEngine("engine", factory))
    , otherEngine(announcedEngine("other", factory))
{ }

KnobFixture::~KnobFixture()
{
    company->remove();
}
