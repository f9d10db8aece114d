#pragma once

#include "SkeletonTables.h"
#include "ViewerCamera.h"

#include <QColor>
#include <QSizeF>

class QPainter;

// Draws the viewer's scene with a painter open on its canvas, through the
// camera: the ground grid and the axes, then skeletons as dots on their joints
// and bones to their parents. Lives for one paint event, in the GUI thread.
class ViewerPainter
{
public:
    // `view`: the width of the view in metres across the canvas's shorter side.
    ViewerPainter(QPainter &painter, ViewerCamera &camera, const QSizeF &canvas, double view);

    // A grid line every metre over the floor within the extent, and the three
    // axes from the origin to it.
    void drawGround(const ViewerCamera::Vector3 &extent);
    // `selected`: the joint id drawn with a larger dot; `dots`: the joints'
    // colour.
    void drawSkeleton(const SkeletonTables &tables, const SkeletonTables::PoseSet &set,
                      int selected, const QColor &dots);

private:
    QPointF project(const double studio[3]) const;
    void drawLine(const ViewerCamera::Vector3 &from, const ViewerCamera::Vector3 &to);

    QPainter &painter;
    ViewerCamera &camera;
    QSizeF canvas;
    double view;
};
