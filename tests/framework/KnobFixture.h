#pragma once

#include "Company.h"
#include "Engine.h"
#include "Factory.h"
#include "Panel.h"

// A company with one factory in the test's thread and two engines: the
// panel of the first takes the knobs under test, the second is made current
// before requests so that a test sees which engine the knob chose.
class KnobFixture
{
public:
    KnobFixture();
    // Removes everything; the objects go with the last handles.
    ~KnobFixture();

    Media::Ptr<Media::Panel> panel() const { return engine->panel; }

    Media::Ptr<Media::Company> company;
    Media::Ptr<Media::Factory> factory;
    Media::Ptr<Media::Engine> engine;
    Media::Ptr<Media::Engine> otherEngine;
};
