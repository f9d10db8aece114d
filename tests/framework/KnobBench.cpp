/*
 * Builds a company with one factory in the test's thread and two announced engines, and removes
 * the company when the bench is destroyed.
 */
#include "KnobBench.h"

using namespace Media;

namespace {

Ptr<Engine> announcedEngine(const QString &name, const Ptr<Factory> &factory)
{
    Ptr<Engine> engine = new Engine(name, factory);
    engine->announce();
    return engine;
}

} // namespace

KnobBench::KnobBench()
    : company(new Company)
    , factory(new Factory("main", company, false))
    , engine(announcedEngine("engine", factory))
    , otherEngine(announcedEngine("other", factory))
{ }

KnobBench::~KnobBench()
{
    company->remove();
}
