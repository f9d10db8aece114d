/*
 * Draws the ground grid and skeletons through the camera's projection onto a QPainter held by
 * reference, with the canvas size and view width fixed for one paint. Each skeleton's joints are
 * projected, checked, joined to their bone's joint and dotted.
 */
#include "ViewerPainter.h"

#include <QPainter>

#include <cmath>

namespace {

// A point this far off the canvas is not drawn: NaN, infinities and huge
// coordinates from the network would otherwise reach the painter and its dash
// stroker.
constexpr double maxScreenCoordinate = 1e5;

constexpr int bonePenWidth = 2;
constexpr double dotDiameter = 6;
constexpr double selectedDotDiameter = 12;

QColor skeletonColour(std::int32_t skeleton)
{
    static const Qt::GlobalColor colours[]
            = { Qt::red,      Qt::green,    Qt::blue,        Qt::cyan,
                Qt::magenta,  Qt::yellow,   Qt::darkRed,     Qt::darkGreen,
                Qt::darkBlue, Qt::darkCyan, Qt::darkMagenta, Qt::darkYellow };
    // Skeletons 1 to 12 take a colour of their own; any other number, zero and negatives included,
    // draws white.
    if (skeleton >= 1 && skeleton <= 12)
        return colours[skeleton - 1];
    return Qt::white;
}

bool drawable(const QPointF &p)
{
    // Both coordinates must be finite and under maxScreenCoordinate in size; a NaN fails each
    // test.
    return std::isfinite(p.x()) && std::isfinite(p.y()) && std::abs(p.x()) < maxScreenCoordinate
           && std::abs(p.y()) < maxScreenCoordinate;
}

} // namespace

ViewerPainter::ViewerPainter(QPainter &painter, ViewerCamera &camera, const QSizeF &canvas,
                             double view)
    : painter(painter)
    , camera(camera)
    , canvas(canvas)
    , view(view)
{ }

QPointF ViewerPainter::project(const double studio[3]) const
{
    return camera.project(studio, canvas, view);
}

void ViewerPainter::drawLine(const ViewerCamera::Vector3 &from, const ViewerCamera::Vector3 &to)
{
    painter.drawLine(project(from.data()), project(to.data()));
}

void ViewerPainter::drawGround(const ViewerCamera::Vector3 &extent)
{
    const double extentX = extent[0], extentY = extent[1];
    painter.setPen(Qt::gray);
    // Grid lines run at whole metres: an extent of 5.4 gives lines from -5 to 5, each spanning the
    // full extent.
    const int m = qRound(extentX);
    const int n = qRound(extentY);
    for (int i = -m; i <= m; ++i)
        drawLine({ double(i), -extentY, 0 }, { double(i), extentY, 0 });
    for (int j = -n; j <= n; ++j)
        drawLine({ -extentX, double(j), 0 }, { extentX, double(j), 0 });
    // The axes are drawn after the grid, over it: x in red, y in green, z in blue up to the
    // extent's height.
    painter.setPen(Qt::darkRed);
    drawLine({ 0, 0, 0 }, { extentX, 0, 0 });
    painter.setPen(Qt::darkGreen);
    drawLine({ 0, 0, 0 }, { 0, extentY, 0 });
    painter.setPen(Qt::darkBlue);
    drawLine({ 0, 0, 0 }, { 0, 0, extent[2] });
}

void ViewerPainter::drawSkeleton(const SkeletonTables &tables, const SkeletonTables::PoseSet &set,
                                 int selected, const QColor &dots)
{
    const QColor colour = skeletonColour(set.skeleton);
    const QPen solid(QBrush(colour), bonePenWidth, Qt::SolidLine);
    const QPen dotted(QBrush(colour), bonePenWidth, Qt::DotLine);
    for (int j = 0; j < set.count; ++j) {
        // A joint missing from the pose gets neither a dot nor the bone line from it.
        if (!tables.hasPoseJoint(set, j))
            continue;
        const QPointF p = project(set.joints[j].pos);
        if (!drawable(p))
            continue;
        const SkeletonTables::Bone bone = tables.boneOf(set, j);
        // With a negative joint no line is drawn; otherwise a line is drawn only when both ends
        // project to drawable points, dotted when the bone is not direct.
        if (bone.joint >= 0) {
            const QPointF q = project(set.joints[bone.joint].pos);
            if (drawable(q)) {
                painter.setPen(bone.direct ? solid : dotted);
                painter.drawLine(p, q);
            }
        }
        // The selected joint is matched by id, not by index, and gets the larger dot.
        const double diameter = selected == set.joints[j].id ? selectedDotDiameter : dotDiameter;
        painter.setPen(dots);
        painter.setBrush(dots);
        painter.drawEllipse(p, diameter / 2, diameter / 2);
        // Cleared so that drawing after this dot is not filled.
        painter.setBrush(Qt::NoBrush);
    }
}
