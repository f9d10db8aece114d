#pragma once

// The Qt benchmarks draw into images and widgets that are never shown: they
// run on Qt's offscreen platform unless QT_QPA_PLATFORM names another, so that
// they start without a display and no display server takes part in their
// times. Called before the application object is made.
void chooseOffscreenPlatform();
