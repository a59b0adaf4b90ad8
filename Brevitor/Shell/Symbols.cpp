/*
 * Draws small icons as vector paths, found by name in one table of functions. draw() looks the
 * name up, centres the largest square that fits the box and hands it to the function as a Canvas,
 * with the painter and the colour; pixmap() and SymbolView both end in draw(). Canvas's at() and
 * box() turn fractions of the square's side, with y pointing down, into painter units. Filled
 * symbols get their marks and gaps by path subtraction, so that whatever lies behind shows
 * through.
 */
#include "Brevitor/Shell/Symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <cmath>
#include <map>
#include <numbers>

namespace Brevitor::Symbols {

namespace {

// One symbol's drawing surface: the square it fills, in fractions of its side, and the colour.
struct Canvas {
    QPainter& painter;
    QRectF square;
    QColor colour;

    qreal side() const { return square.width(); }
    // The stroke of outlined symbols: about a twelfth of the side, never under one pixel.
    qreal line() const { return std::max<qreal>(1, side() / 12); }
    // In a square 24 wide whose left edge is at 3, x = 0.5 gives 3 + 12 = 15.
    QPointF at(qreal x, qreal y) const { return {square.left() + x * side(), square.top() + y * side()}; }
    QRectF box(qreal x, qreal y, qreal w, qreal h) const { return {at(x, y), QSizeF(w * side(), h * side())}; }

    void stroke(const QPainterPath& path, qreal width = 0) const
    {
        painter.setPen(QPen(colour, width > 0 ? width : line(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // Without this, a brush left by an earlier fill() would flood the inside of the path.
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    void fill(const QPainterPath& path) const
    {
        // A pen left by an earlier stroke() would widen the shape by half its width all round.
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawPath(path);
    }
    // The outline of a stroke, so that a filled symbol can have a mark cut out of it.
    QPainterPath outline(const QPainterPath& path, qreal width = 0) const
    {
        // The result is an area, to be filled, united or subtracted; stroking it would trace both
        // edges of the line.
        QPainterPathStroker stroker;
        stroker.setWidth(width > 0 ? width : line() * 1.3);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        return stroker.createStroke(path);
    }
    QPainterPath line(QPointF from, QPointF to) const
    {
        QPainterPath path(from);
        path.lineTo(to);
        return path;
    }
    // The path stays open. A drawing that wants a closed shape repeats its first point or calls
    // closeSubpath() on the result.
    QPainterPath polyline(std::initializer_list<QPointF> points) const
    {
        QPainterPath path;
        bool first = true;
        for (const auto& point : points) {
            first ? path.moveTo(point) : path.lineTo(point);
            first = false;
        }
        return path;
    }
    QPainterPath ellipse(const QRectF& box) const
    {
        QPainterPath path;
        path.addEllipse(box);
        return path;
    }
    // The units differ: `box` is in painter units, as box() returns it, while `radius` is still a
    // fraction of the side. A capsule 0.32 wide with radius 0.16 gets fully round ends.
    QPainterPath rounded(const QRectF& box, qreal radius) const
    {
        QPainterPath path;
        path.addRoundedRect(box, radius * side(), radius * side());
        return path;
    }
    // The ring that circled symbols share.
    QRectF ring() const { return box(0.06, 0.06, 0.88, 0.88); }
};

// A five-pointed star with its top point up, filling the square `box`.
QPainterPath star(const QRectF& box)
{
    // The centre sits a little below the middle because the lower points reach down only sin 54° =
    // 0.81 of the radius. In a square box 100 high the star runs from 3 to about 93.
    const QPointF centre(box.center().x(), box.top() + box.height() * 0.53);
    const qreal outer = box.width() * 0.5;
    const qreal inner = outer * 0.45;
    QPainterPath path;
    for (int point = 0; point < 10; ++point) {
        // Ten corners 36 degrees apart, starting at -90 degrees, which is straight up since y
        // points down. Even corners lie on the outer radius, odd ones on the inner.
        const qreal angle = -std::numbers::pi / 2 + point * std::numbers::pi / 5;
        const qreal radius = point % 2 == 0 ? outer : inner;
        const QPointF at(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        point == 0 ? path.moveTo(at) : path.lineTo(at);
    }
    path.closeSubpath();
    return path;
}

QPainterPath heart(const QRectF& box)
{
    const qreal x = box.left(), y = box.top(), w = box.width(), h = box.height();
    QPainterPath path;
    // Starts at the bottom tip, goes up the left side and over the left lobe to the dip at (0.5,
    // 0.21), then repeats this mirrored down the right. Each x on one side has its 1 - x on the
    // other, such as 0.18 and 0.82, so edit both together.
    path.moveTo(x + w * 0.5, y + h * 0.92);
    path.cubicTo(x + w * 0.18, y + h * 0.70, x + w * 0.0, y + h * 0.50, x + w * 0.02, y + h * 0.31);
    path.cubicTo(x + w * 0.04, y + h * 0.12, x + w * 0.20, y + h * 0.06, x + w * 0.29, y + h * 0.06);
    path.cubicTo(x + w * 0.40, y + h * 0.06, x + w * 0.47, y + h * 0.12, x + w * 0.5, y + h * 0.21);
    path.cubicTo(x + w * 0.53, y + h * 0.12, x + w * 0.60, y + h * 0.06, x + w * 0.71, y + h * 0.06);
    path.cubicTo(x + w * 0.80, y + h * 0.06, x + w * 0.96, y + h * 0.12, x + w * 0.98, y + h * 0.31);
    path.cubicTo(x + w * 1.0, y + h * 0.50, x + w * 0.82, y + h * 0.70, x + w * 0.5, y + h * 0.92);
    path.closeSubpath();
    return path;
}

// An arc around the square's centre from `start` through `span` degrees (counter-clockwise
// positive), with an arrowhead at its end.
void arrowArc(const Canvas& c, qreal start, qreal span)
{
    // Set in by 0.14 so that the arrowhead fits: its corners stand 0.16 * 0.8 = 0.128 of the side
    // off the arc.
    const QRectF ring = c.box(0.14, 0.14, 0.72, 0.72);
    QPainterPath arc;
    // arcTo() joins the current point to the arc's start with a straight line, so the path has to
    // be moved there first; otherwise a stray line from (0, 0) would appear. The other arcs here
    // do the same.
    arc.arcMoveTo(ring, start);
    arc.arcTo(ring, start, span);
    c.stroke(arc);
    const QPointF end = arc.currentPosition();
    const qreal angle = qDegreesToRadians(start + span);
    // The tangent at the arc's end, in the direction of travel (the y axis points down).
    const qreal sign = span > 0 ? 1 : -1;
    // For arrow.clockwise, 110 - 300 = -190 degrees, near the ring's left end; the sign is -1 and
    // the tangent comes out as about (0.17, -0.98), pointing up, as clockwise travel does there.
    const QPointF tangent(-std::sin(angle) * sign, -std::cos(angle) * sign);
    const QPointF normal(-tangent.y(), tangent.x());
    const qreal head = c.side() * 0.16;
    QPainterPath tip;
    tip.moveTo(end + tangent * head);
    tip.lineTo(end + normal * head * 0.8);
    tip.lineTo(end - normal * head * 0.8);
    tip.closeSubpath();
    c.fill(tip);
}

// The bar and dot of "!" (or the stem and dot of "i" with `upsideDown`) in a box of the square.
QPainterPath exclamation(const Canvas& c, qreal top, qreal bottom, qreal dot, bool upsideDown = false)
{
    const qreal x = 0.5;
    QPainterPath path;
    const qreal dotRadius = c.line() * 0.8;
    if (!upsideDown) {
        path.addPath(c.outline(c.line(c.at(x, top), c.at(x, bottom)), c.line() * 1.4));
        path.addEllipse(c.at(x, dot), dotRadius, dotRadius);
    } else {
        path.addEllipse(c.at(x, dot), dotRadius, dotRadius);
        path.addPath(c.outline(c.line(c.at(x, top), c.at(x, bottom)), c.line() * 1.4));
    }
    return path;
}

QPainterPath questionMark(const Canvas& c)
{
    QPainterPath hook;
    const QRectF bow = c.box(0.35, 0.24, 0.3, 0.26);
    // From 160 degrees, at the upper left, clockwise over the top and the right to 160 - 250 =
    // -90, the bow's lowest point at (0.5, 0.5). The stem therefore drops straight from there to
    // 0.6.
    hook.arcMoveTo(bow, 160);
    hook.arcTo(bow, 160, -250);
    hook.lineTo(c.at(0.5, 0.6));
    QPainterPath path = c.outline(hook, c.line() * 1.3);
    path.addEllipse(c.at(0.5, 0.74), c.line() * 0.8, c.line() * 0.8);
    return path;
}

QPainterPath tick(const Canvas& c, qreal x, qreal y, qreal size)
{
    // An open path from the left end down to the low corner and up to the top right. For
    // checkmark's 0.14, 0.24 and 0.72 the corners are (0.14, 0.60), (0.41, 0.85) and (0.86, 0.24).
    return c.polyline({c.at(x, y + size * 0.5), c.at(x + size * 0.38, y + size * 0.85), c.at(x + size, y)});
}

QPainterPath cross(const Canvas& c, qreal from, qreal to)
{
    // The same two bounds serve both axes, so the cross is centred only when they add up to 1, as
    // 0.2 and 0.8 do. The second bar is its own subpath, so nothing joins the two.
    QPainterPath path = c.line(c.at(from, from), c.at(to, to));
    path.addPath(c.line(c.at(to, from), c.at(from, to)));
    return path;
}

// A page with its top right corner folded.
QPainterPath page(const Canvas& c, qreal x, qreal y, qreal w, qreal h)
{
    // Taken from the width and used on both axes, which makes the fold a 45-degree cut: a page 0.6
    // wide loses 0.192 from its corner each way.
    const qreal fold = w * 0.32;
    QPainterPath path(c.at(x, y));
    path.lineTo(c.at(x + w - fold, y));
    path.lineTo(c.at(x + w, y + fold));
    path.lineTo(c.at(x + w, y + h));
    path.lineTo(c.at(x, y + h));
    path.closeSubpath();
    path.moveTo(c.at(x + w - fold, y));
    path.lineTo(c.at(x + w - fold, y + fold));
    path.lineTo(c.at(x + w, y + fold));
    return path;
}

QPainterPath dashed(const Canvas& c, const QPainterPath& path)
{
    QPainterPathStroker stroker;
    stroker.setWidth(c.line());
    stroker.setDashPattern(QList<qreal> {2.2, 1.6});
    // Round or square caps would lengthen each dash by half a stroke at both ends and eat into the
    // gaps. The dashes come back as areas, so callers fill them.
    stroker.setCapStyle(Qt::FlatCap);
    return stroker.createStroke(path);
}

QPainterPath person(const Canvas& c, qreal x, qreal scale)
{
    QPainterPath path;
    // The head's centre is at x + 0.22 * scale, the middle of a body 0.44 * scale wide. The tops,
    // 0.16 and 0.48, ignore the scale, so figures of different sizes keep them level.
    path.addEllipse(c.box(x + 0.11 * scale, 0.16, 0.22 * scale, 0.22 * scale));
    QPainterPath shoulders;
    const QRectF body = c.box(x, 0.48, 0.44 * scale, 0.5 * scale);
    shoulders.arcMoveTo(body, 180);
    shoulders.arcTo(body, 180, -180);
    path.addPath(shoulders);
    return path;
}

// A four-pointed sparkle centred at (x, y).
QPainterPath sparkle(const Canvas& c, qreal x, qreal y, qreal radius)
{
    const QPointF centre = c.at(x, y);
    // The curves run from tip to tip, pulled towards control points near the centre. At a side of
    // 100 and radius 0.36 the tips are 36 out and the control points 7.92 on each axis.
    const qreal r = radius * c.side(), waist = r * 0.22;
    QPainterPath path(centre + QPointF(0, -r));
    path.quadTo(centre + QPointF(waist, -waist), centre + QPointF(r, 0));
    path.quadTo(centre + QPointF(waist, waist), centre + QPointF(0, r));
    path.quadTo(centre + QPointF(-waist, waist), centre + QPointF(-r, 0));
    path.quadTo(centre + QPointF(-waist, -waist), centre + QPointF(0, -r));
    return path;
}

// A filled shape struck through from top left to bottom right, with a gap on each side of the
// stroke so that it reads against the shape.
void slashed(const Canvas& c, const QPainterPath& shape)
{
    const QPainterPath slash = c.line(c.at(0.1, 0.06), c.at(0.9, 0.94));
    // The strip removed is 3 strokes wide and the slash 1.2, which leaves 0.9 on each side: at a
    // side of 24, a gap of 1.8 units.
    c.fill(shape.subtracted(c.outline(slash, c.line() * 3)));
    c.stroke(slash, c.line() * 1.2);
}

// A microphone: the capsule filled, its holder and stand as strokes.
QPainterPath microphone(const Canvas& c)
{
    QPainterPath holder;
    const QRectF cup = c.box(0.2, 0.2, 0.6, 0.5);
    // A positive span runs counter-clockwise, so 180 degrees from the left end passes through the
    // bottom. The arc's lowest point is 0.2 + 0.5 = 0.7, where the stem starts.
    holder.arcMoveTo(cup, 180);
    holder.arcTo(cup, 180, 180);
    holder.moveTo(c.at(0.5, 0.7));
    holder.lineTo(c.at(0.5, 0.88));
    holder.moveTo(c.at(0.34, 0.9));
    holder.lineTo(c.at(0.66, 0.9));
    // United into one area, so that slashed() cuts its gap through the capsule, the holder and the
    // stand at once.
    return c.rounded(c.box(0.34, 0.06, 0.32, 0.54), 0.16).united(c.outline(holder, c.line()));
}

QPainterPath window(const Canvas& c, const QRectF& frame)
{
    QPainterPath path;
    path.addRoundedRect(frame, c.side() * 0.08, c.side() * 0.08);
    const qreal bar = frame.top() + frame.height() * 0.26;
    path.moveTo(frame.left(), bar);
    path.lineTo(frame.right(), bar);
    return path;
}

using Drawing = void (*)(const Canvas&);

// Every drawn symbol by its name. Outlined symbols use the canvas's stroke; ".fill" symbols are
// filled, with their marks cut out of them.
const std::map<QString, Drawing>& drawings()
{
    // Built on the first call and kept until the program ends. The lambdas capture nothing, which
    // lets them convert to plain function pointers; whatever a drawing needs has to come through
    // the Canvas. A new entry here is enough for isKnown(), names() and draw() to find it.
    static const std::map<QString, Drawing> table = {
        {QStringLiteral("star"),
            [](const Canvas& c) {
                const qreal l = c.line() / 2;
                c.stroke(star(c.square.adjusted(l, l, -l, -l)));
            }},
        {QStringLiteral("star.fill"),
            [](const Canvas& c) {
                const qreal l = c.line() / 2;
                const QPainterPath path = star(c.square.adjusted(l, l, -l, -l));
                c.stroke(path);
                c.fill(path);
            }},
        {QStringLiteral("heart.fill"), [](const Canvas& c) { c.fill(heart(c.square)); }},
        {QStringLiteral("exclamationmark.circle"),
            [](const Canvas& c) {
                c.stroke(c.ellipse(c.box(0.08, 0.08, 0.84, 0.84)), c.line() * 1.2);
                c.fill(exclamation(c, 0.27, 0.56, 0.72));
            }},
        {QStringLiteral("info.circle"),
            [](const Canvas& c) {
                c.stroke(c.ellipse(c.box(0.08, 0.08, 0.84, 0.84)), c.line() * 1.2);
                // Here the dot's height, 0.29, is above the stem's 0.46 to 0.74; that is what
                // turns the mark into an "i".
                c.fill(exclamation(c, 0.46, 0.74, 0.29, true));
            }},
        {QStringLiteral("questionmark.circle"),
            [](const Canvas& c) {
                c.stroke(c.ellipse(c.box(0.08, 0.08, 0.84, 0.84)), c.line() * 1.2);
                c.fill(questionMark(c));
            }},
        {QStringLiteral("exclamationmark.triangle"),
            [](const Canvas& c) {
                c.stroke(c.polyline({c.at(0.5, 0.1), c.at(0.95, 0.88), c.at(0.05, 0.88), c.at(0.5, 0.1)}));
                c.fill(exclamation(c, 0.38, 0.62, 0.76));
            }},
        {QStringLiteral("exclamationmark.triangle.fill"),
            [](const Canvas& c) {
                QPainterPath body = c.polyline({c.at(0.5, 0.08), c.at(0.97, 0.9), c.at(0.03, 0.9)});
                body.closeSubpath();
                // Adding the triangle's own outline pushes its edges out by half a stroke and
                // rounds the corners. closeSubpath() has to come first, or the outline would lack
                // the left side.
                body = body.united(c.outline(body, c.line()));
                c.fill(body.subtracted(exclamation(c, 0.38, 0.62, 0.76)));
            }},
        {QStringLiteral("checklist"),
            [](const Canvas& c) {
                const qreal pen = std::max<qreal>(1, c.side() / 11);
                for (int row = 0; row < 3; ++row) {
                    // Rows at 0.2, 0.5 and 0.8. The tick dips 0.091 below the row's height and
                    // ends 0.091 above it, so the line beside it is level with its middle.
                    const qreal y = 0.2 + 0.3 * row;
                    c.stroke(
                        c.polyline({c.at(0.06, y), c.at(0.06 + 0.104, y + 0.091), c.at(0.06 + 0.26, y - 0.091)}), pen);
                    c.stroke(c.line(c.at(0.45, y), c.at(0.96, y)), pen);
                }
            }},
        {QStringLiteral("globe"),
            [](const Canvas& c) {
                const qreal pen = std::max<qreal>(1, c.side() / 14);
                // Half the pen as a fraction of the side, so that the stroke's outer edge just
                // touches the square: at a side of 28 the pen is 2 and the inset 1/28.
                const qreal inset = pen / 2 / c.side();
                const QRectF ring = c.box(inset, inset, 1 - 2 * inset, 1 - 2 * inset);
                const QPointF centre = ring.center();
                const qreal radius = ring.width() / 2;
                QPainterPath path = c.ellipse(ring);
                path.addEllipse(centre, radius * 0.45, radius);
                path.moveTo(centre.x(), ring.top());
                path.lineTo(centre.x(), ring.bottom());
                path.moveTo(ring.left(), centre.y());
                path.lineTo(ring.right(), centre.y());
                for (const qreal offset : {-0.55, 0.55}) {
                    const qreal y = centre.y() + radius * offset;
                    // Half the chord of the circle at this height, so that the line ends on the
                    // ring: sqrt(1 - 0.3025) is about 0.835 of the radius.
                    const qreal half = radius * std::sqrt(1 - offset * offset);
                    path.moveTo(centre.x() - half, y);
                    path.lineTo(centre.x() + half, y);
                }
                c.stroke(path, pen);
            }},
        {QStringLiteral("checkmark"), [](const Canvas& c) { c.stroke(tick(c, 0.14, 0.24, 0.72), c.line() * 1.3); }},
        {QStringLiteral("checkmark.circle.fill"),
            [](const Canvas& c) { c.fill(c.ellipse(c.ring()).subtracted(c.outline(tick(c, 0.27, 0.33, 0.46)))); }},
        {QStringLiteral("checkmark.seal"),
            [](const Canvas& c) {
                QPainterPath seal;
                const QPointF centre = c.at(0.5, 0.5);
                // Twelve points made of 24 steps of 15 degrees, with radius 0.45 and 0.39 in turn.
                // Step 24 lands on step 0 again, which closes the outline without closeSubpath().
                for (int point = 0; point <= 24; ++point) {
                    const qreal angle = point * std::numbers::pi / 12;
                    const qreal radius = c.side() * (point % 2 == 0 ? 0.45 : 0.39);
                    const QPointF at(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
                    point == 0 ? seal.moveTo(at) : seal.lineTo(at);
                }
                c.stroke(seal);
                c.stroke(tick(c, 0.32, 0.38, 0.36));
            }},
        {QStringLiteral("xmark"), [](const Canvas& c) { c.stroke(cross(c, 0.2, 0.8), c.line() * 1.3); }},
        {QStringLiteral("xmark.circle.fill"),
            [](const Canvas& c) { c.fill(c.ellipse(c.ring()).subtracted(c.outline(cross(c, 0.34, 0.66)))); }},
        {QStringLiteral("circle"), [](const Canvas& c) { c.stroke(c.ellipse(c.ring())); }},
        {QStringLiteral("record.circle"),
            [](const Canvas& c) {
                c.stroke(c.ellipse(c.ring()));
                c.fill(c.ellipse(c.box(0.27, 0.27, 0.46, 0.46)));
            }},
        {QStringLiteral("stop.fill"), [](const Canvas& c) { c.fill(c.rounded(c.box(0.16, 0.16, 0.68, 0.68), 0.1)); }},
        {QStringLiteral("pause.fill"),
            [](const Canvas& c) {
                // The bars don't overlap, so addPath() will do. Under the path's default odd-even
                // fill an overlap would turn into a hole, which is why the speaker's parts are
                // joined with united().
                QPainterPath bars = c.rounded(c.box(0.2, 0.14, 0.2, 0.72), 0.05);
                bars.addPath(c.rounded(c.box(0.6, 0.14, 0.2, 0.72), 0.05));
                c.fill(bars);
            }},
        {QStringLiteral("play.fill"),
            [](const Canvas& c) {
                QPainterPath path = c.polyline({c.at(0.24, 0.12), c.at(0.86, 0.5), c.at(0.24, 0.88)});
                path.closeSubpath();
                c.fill(path.united(c.outline(path, c.line())));
            }},
        {QStringLiteral("mic.slash.fill"), [](const Canvas& c) { slashed(c, microphone(c)); }},
        {QStringLiteral("speaker.slash.fill"),
            [](const Canvas& c) {
                QPainterPath speaker = c.rounded(c.box(0.1, 0.36, 0.2, 0.28), 0.04);
                QPainterPath cone
                    = c.polyline({c.at(0.26, 0.36), c.at(0.56, 0.12), c.at(0.56, 0.88), c.at(0.26, 0.64)});
                cone.closeSubpath();
                QPainterPath waves;
                waves.arcMoveTo(c.box(0.5, 0.3, 0.3, 0.4), 50);
                waves.arcTo(c.box(0.5, 0.3, 0.3, 0.4), 50, -100);
                waves.arcMoveTo(c.box(0.48, 0.16, 0.46, 0.68), 50);
                waves.arcTo(c.box(0.48, 0.16, 0.46, 0.68), 50, -100);
                slashed(c, speaker.united(cone).united(c.outline(waves, c.line())));
            }},
        {QStringLiteral("eye.slash.fill"),
            [](const Canvas& c) {
                // A quadratic curve's middle reaches only halfway to its control point: aimed at
                // -0.02 from 0.5, the upper lid peaks at 0.24, and the lower one bottoms out at
                // 0.76.
                QPainterPath lids(c.at(0.02, 0.5));
                lids.quadTo(c.at(0.5, -0.02), c.at(0.98, 0.5));
                lids.quadTo(c.at(0.5, 1.02), c.at(0.02, 0.5));
                const QPainterPath iris = c.outline(c.ellipse(c.box(0.31, 0.31, 0.38, 0.38)), c.line() * 1.4);
                slashed(c, lids.subtracted(iris));
            }},
        {QStringLiteral("mic.fill"),
            [](const Canvas& c) {
                // The same numbers as in microphone() and mic.slash; change them together to keep
                // one shape. Nothing is cut out here, so the holder can be stroked directly.
                c.fill(c.rounded(c.box(0.34, 0.06, 0.32, 0.54), 0.16));
                QPainterPath holder;
                const QRectF cup = c.box(0.2, 0.2, 0.6, 0.5);
                holder.arcMoveTo(cup, 180);
                holder.arcTo(cup, 180, 180);
                holder.moveTo(c.at(0.5, 0.7));
                holder.lineTo(c.at(0.5, 0.88));
                holder.moveTo(c.at(0.34, 0.9));
                holder.lineTo(c.at(0.66, 0.9));
                c.stroke(holder);
            }},
        {QStringLiteral("waveform"),
            [](const Canvas& c) {
                const qreal heights[] = {0.2, 0.46, 0.76, 0.4, 0.62, 0.3, 0.16};
                QPainterPath bars;
                for (int bar = 0; bar < 7; ++bar) {
                    // Seven bars spread over 0.8 of the side have six gaps, hence the 6. Bar 2
                    // stands at 0.1 + 2 * 0.8 / 6 = 0.367 and runs from 0.12 to 0.88. The loop's
                    // count has to match `heights`.
                    const qreal x = 0.1 + bar * 0.8 / 6, h = heights[bar];
                    bars.moveTo(c.at(x, 0.5 - h / 2));
                    bars.lineTo(c.at(x, 0.5 + h / 2));
                }
                c.stroke(bars);
            }},
        {QStringLiteral("doc"), [](const Canvas& c) { c.stroke(page(c, 0.2, 0.08, 0.6, 0.84)); }},
        {QStringLiteral("doc.on.doc"),
            [](const Canvas& c) {
                // Only the part of the rear sheet that shows past the front one is drawn, as an
                // outlined front sheet has no fill to hide the rest. Moving the front sheet means
                // moving these ends too.
                c.stroke(
                    c.polyline({c.at(0.3, 0.2), c.at(0.3, 0.06), c.at(0.84, 0.06), c.at(0.84, 0.72), c.at(0.7, 0.72)}));
                c.stroke(c.rounded(c.box(0.14, 0.26, 0.54, 0.68), 0.06));
            }},
        {QStringLiteral("doc.on.clipboard"),
            [](const Canvas& c) {
                c.stroke(c.rounded(c.box(0.14, 0.12, 0.6, 0.8), 0.06));
                c.fill(c.rounded(c.box(0.3, 0.04, 0.28, 0.14), 0.04));
                c.stroke(page(c, 0.44, 0.38, 0.44, 0.56));
            }},
        {QStringLiteral("arrow.clockwise"), [](const Canvas& c) { arrowArc(c, 110, -300); }},
        {QStringLiteral("arrow.counterclockwise"), [](const Canvas& c) { arrowArc(c, 70, 300); }},
        {QStringLiteral("arrow.up.left.and.arrow.down.right"),
            [](const Canvas& c) {
                c.stroke(c.line(c.at(0.16, 0.16), c.at(0.84, 0.84)));
                c.stroke(c.polyline({c.at(0.16, 0.46), c.at(0.16, 0.16), c.at(0.46, 0.16)}));
                c.stroke(c.polyline({c.at(0.54, 0.84), c.at(0.84, 0.84), c.at(0.84, 0.54)}));
            }},
        {QStringLiteral("chevron.left"),
            [](const Canvas& c) {
                c.stroke(c.polyline({c.at(0.64, 0.14), c.at(0.3, 0.5), c.at(0.64, 0.86)}), c.line() * 1.3);
            }},
        {QStringLiteral("chevron.right"),
            [](const Canvas& c) {
                c.stroke(c.polyline({c.at(0.36, 0.14), c.at(0.7, 0.5), c.at(0.36, 0.86)}), c.line() * 1.3);
            }},
        {QStringLiteral("clock"),
            [](const Canvas& c) {
                c.stroke(c.ellipse(c.ring()));
                c.stroke(c.polyline({c.at(0.5, 0.24), c.at(0.5, 0.5), c.at(0.7, 0.62)}));
            }},
        {QStringLiteral("clock.arrow.circlepath"),
            [](const Canvas& c) {
                // A clock inside a circling arrow that turns back, open at the upper left.
                const QRectF ring = c.box(0.1, 0.1, 0.8, 0.8);
                QPainterPath arrow;
                arrow.arcMoveTo(ring, 150);
                arrow.arcTo(ring, 150, -300);
                c.stroke(arrow);
                QPainterPath head;
                // Used only to work out the ring's point at 150 degrees, about (0.154, 0.3) of the
                // square; the path is then replaced by the two barbs that meet there.
                head.arcMoveTo(ring, 150);
                const QPointF tip = head.currentPosition();
                head = c.polyline({tip + QPointF(-0.16 * c.side(), -0.02 * c.side()), tip,
                    tip + QPointF(0.01 * c.side(), -0.16 * c.side())});
                c.stroke(head);
                c.stroke(c.polyline({c.at(0.5, 0.3), c.at(0.5, 0.5), c.at(0.64, 0.6)}));
            }},
        {QStringLiteral("gearshape"),
            [](const Canvas& c) {
                // Eight teeth round a wheel with a hole in its middle.
                const QPointF centre = c.at(0.5, 0.5);
                const qreal outer = c.side() * 0.46, inner = c.side() * 0.34;
                QPainterPath wheel;
                for (int step = 0; step <= 32; ++step) {
                    const qreal angle = step * std::numbers::pi / 16;
                    // Four steps of 11.25 degrees to a tooth: remainders 1 and 2 lie on the outer
                    // radius, 3 and 0 on the inner, so the flanks slope between them. The loop's
                    // step 32 falls on step 0 again.
                    const qreal radius = (step % 4 == 1 || step % 4 == 2) ? outer : inner;
                    const QPointF at(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
                    step == 0 ? wheel.moveTo(at) : wheel.lineTo(at);
                }
                wheel.closeSubpath();
                QPainterPath hole;
                hole.addEllipse(centre, c.side() * 0.13, c.side() * 0.13);
                c.fill(wheel.subtracted(hole));
            }},
        {QStringLiteral("display"),
            [](const Canvas& c) {
                c.stroke(c.rounded(c.box(0.06, 0.12, 0.88, 0.58), 0.06));
                c.stroke(c.line(c.at(0.5, 0.7), c.at(0.5, 0.86)));
                c.stroke(c.line(c.at(0.3, 0.88), c.at(0.7, 0.88)));
            }},
        {QStringLiteral("macwindow"), [](const Canvas& c) { c.stroke(window(c, c.box(0.06, 0.14, 0.88, 0.72))); }},
        {QStringLiteral("macwindow.on.rectangle"),
            [](const Canvas& c) {
                c.stroke(c.polyline(
                    {c.at(0.22, 0.14), c.at(0.22, 0.06), c.at(0.94, 0.06), c.at(0.94, 0.62), c.at(0.84, 0.62)}));
                c.stroke(window(c, c.box(0.06, 0.26, 0.72, 0.62)));
            }},
        {QStringLiteral("app.dashed"),
            [](const Canvas& c) { c.fill(dashed(c, c.rounded(c.box(0.1, 0.1, 0.8, 0.8), 0.2))); }},
        {QStringLiteral("rectangle.dashed"),
            [](const Canvas& c) { c.fill(dashed(c, c.rounded(c.box(0.06, 0.2, 0.88, 0.6), 0.06))); }},
        {QStringLiteral("eye"),
            [](const Canvas& c) {
                QPainterPath lids(c.at(0.04, 0.5));
                lids.quadTo(c.at(0.5, 0.06), c.at(0.96, 0.5));
                lids.quadTo(c.at(0.5, 0.94), c.at(0.04, 0.5));
                c.stroke(lids);
                c.fill(c.ellipse(c.box(0.36, 0.36, 0.28, 0.28)));
            }},
        {QStringLiteral("film"),
            [](const Canvas& c) {
                c.stroke(c.rounded(c.box(0.12, 0.06, 0.76, 0.88), 0.06));
                QPainterPath edges = c.line(c.at(0.3, 0.06), c.at(0.3, 0.94));
                edges.addPath(c.line(c.at(0.7, 0.06), c.at(0.7, 0.94)));
                for (const qreal y : {0.28, 0.5, 0.72}) {
                    edges.addPath(c.line(c.at(0.12, y), c.at(0.3, y)));
                    edges.addPath(c.line(c.at(0.7, y), c.at(0.88, y)));
                }
                c.stroke(edges);
            }},
        {QStringLiteral("magnifyingglass"),
            [](const Canvas& c) {
                c.stroke(c.ellipse(c.box(0.08, 0.08, 0.6, 0.6)));
                // The lens's rim crosses the diagonal at 0.38 + 0.3 * 0.707 = 0.592, so a handle
                // from 0.6 starts on the rim.
                c.stroke(c.line(c.at(0.6, 0.6), c.at(0.9, 0.9)), c.line() * 1.5);
            }},
        {QStringLiteral("person.2"),
            [](const Canvas& c) {
                c.stroke(person(c, 0.44, 1.2));
                c.stroke(person(c, 0.02, 1.0));
            }},
        {QStringLiteral("sparkles"),
            [](const Canvas& c) {
                QPainterPath path = sparkle(c, 0.42, 0.56, 0.36);
                path.addPath(sparkle(c, 0.78, 0.2, 0.16));
                path.addPath(sparkle(c, 0.8, 0.78, 0.12));
                c.fill(path);
            }},
        {QStringLiteral("square.and.arrow.up"),
            [](const Canvas& c) {
                c.stroke(c.polyline({c.at(0.34, 0.4), c.at(0.16, 0.4), c.at(0.16, 0.92), c.at(0.84, 0.92),
                    c.at(0.84, 0.4), c.at(0.66, 0.4)}));
                c.stroke(c.line(c.at(0.5, 0.06), c.at(0.5, 0.62)));
                c.stroke(c.polyline({c.at(0.32, 0.22), c.at(0.5, 0.06), c.at(0.68, 0.22)}));
            }},
        {QStringLiteral("text.cursor"),
            [](const Canvas& c) {
                QPainterPath beam = c.line(c.at(0.5, 0.12), c.at(0.5, 0.88));
                beam.addPath(c.line(c.at(0.34, 0.1), c.at(0.66, 0.1)));
                beam.addPath(c.line(c.at(0.34, 0.9), c.at(0.66, 0.9)));
                c.stroke(beam);
            }},
        {QStringLiteral("text.viewfinder"),
            [](const Canvas& c) {
                QPainterPath corners = c.polyline({c.at(0.06, 0.3), c.at(0.06, 0.06), c.at(0.3, 0.06)});
                corners.addPath(c.polyline({c.at(0.7, 0.06), c.at(0.94, 0.06), c.at(0.94, 0.3)}));
                corners.addPath(c.polyline({c.at(0.94, 0.7), c.at(0.94, 0.94), c.at(0.7, 0.94)}));
                corners.addPath(c.polyline({c.at(0.3, 0.94), c.at(0.06, 0.94), c.at(0.06, 0.7)}));
                // The last line is cut short at 0.56. Comparing with == is exact here, as y holds
                // the same literal.
                for (const qreal y : {0.36, 0.5, 0.64})
                    corners.addPath(c.line(c.at(0.28, y), c.at(y == 0.64 ? 0.56 : 0.72, y)));
                c.stroke(corners);
            }},
        {QStringLiteral("trash"),
            [](const Canvas& c) {
                c.stroke(c.line(c.at(0.1, 0.2), c.at(0.9, 0.2)));
                c.stroke(c.polyline({c.at(0.38, 0.2), c.at(0.38, 0.08), c.at(0.62, 0.08), c.at(0.62, 0.2)}));
                c.stroke(c.polyline({c.at(0.2, 0.2), c.at(0.26, 0.92), c.at(0.74, 0.92), c.at(0.8, 0.2)}));
            }},
        {QStringLiteral("captions.bubble"),
            [](const Canvas& c) {
                QPainterPath bubble = c.rounded(c.box(0.08, 0.12, 0.84, 0.6), 0.12);
                QPainterPath tail = c.polyline({c.at(0.26, 0.72), c.at(0.22, 0.9), c.at(0.44, 0.72)});
                c.stroke(bubble);
                c.stroke(tail);
                QPainterPath lines = c.line(c.at(0.24, 0.34), c.at(0.5, 0.34));
                lines.addPath(c.line(c.at(0.6, 0.34), c.at(0.76, 0.34)));
                lines.addPath(c.line(c.at(0.24, 0.5), c.at(0.38, 0.5)));
                lines.addPath(c.line(c.at(0.48, 0.5), c.at(0.76, 0.5)));
                c.stroke(lines);
            }},
        {QStringLiteral("mic.slash"),
            [](const Canvas& c) {
                QPainterPath mic = c.rounded(c.box(0.34, 0.06, 0.32, 0.54), 0.16);
                QPainterPath holder;
                const QRectF cup = c.box(0.2, 0.2, 0.6, 0.5);
                holder.arcMoveTo(cup, 180);
                holder.arcTo(cup, 180, 180);
                holder.moveTo(c.at(0.5, 0.7));
                holder.lineTo(c.at(0.5, 0.88));
                holder.moveTo(c.at(0.34, 0.9));
                holder.lineTo(c.at(0.66, 0.9));
                // Outlined, with a gap on each side of the stroke through it.
                const QPainterPath slash = c.line(c.at(0.1, 0.06), c.at(0.9, 0.94));
                QPainterPath clear;
                // The clip area reaches one side beyond the square in each direction, so that only
                // the strip round the slash is withheld and no stroke end is lost.
                clear.addRect(c.square.adjusted(-c.side(), -c.side(), c.side(), c.side()));
                c.painter.save();
                // Clipping takes the place of slashed()'s subtraction because these are strokes,
                // not areas. IntersectClip keeps a clip the painter already had.
                c.painter.setClipPath(clear.subtracted(c.outline(slash, c.line() * 3)), Qt::IntersectClip);
                c.stroke(mic);
                c.stroke(holder);
                // The clip must be gone before the slash is drawn, as the slash lies in the very
                // strip it withholds.
                c.painter.restore();
                c.stroke(slash, c.line() * 1.2);
            }},
        {QStringLiteral("captions.bubble.fill"),
            [](const Canvas& c) {
                QPainterPath bubble = c.rounded(c.box(0.04, 0.1, 0.92, 0.64), 0.14);
                QPainterPath tail = c.polyline({c.at(0.24, 0.7), c.at(0.2, 0.92), c.at(0.46, 0.7)});
                tail.closeSubpath();
                bubble = bubble.united(tail);
                QPainterPath lines = c.line(c.at(0.22, 0.34), c.at(0.5, 0.34));
                lines.addPath(c.line(c.at(0.62, 0.34), c.at(0.78, 0.34)));
                lines.addPath(c.line(c.at(0.22, 0.52), c.at(0.36, 0.52)));
                lines.addPath(c.line(c.at(0.48, 0.52), c.at(0.78, 0.52)));
                c.fill(bubble.subtracted(c.outline(lines, c.line())));
            }},
    };
    return table;
}

} // namespace

bool isKnown(const QString& name) { return drawings().contains(name); }

QStringList names()
{
    QStringList all;
    for (const auto& [name, drawing] : drawings())
        all << name;
    return all;
}

void draw(QPainter& painter, const QString& name, const QRectF& box, const QColor& colour)
{
    const auto found = drawings().find(name);
    // An unknown name draws nothing and leaves the painter untouched; isKnown() answers beforehand
    // whether a name has a drawing.
    if (found == drawings().end()) return;
    // A box of 40 by 20 gives a square of side 20, moved in by 10 from the left, so no symbol is
    // stretched.
    const qreal side = std::min(box.width(), box.height());
    const QRectF square(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    // Drawings change the pen and the brush, and mic.slash the clip; save and restore keep all
    // that from the caller.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    found->second(Canvas {painter, square, colour});
    painter.restore();
}

QPixmap pixmap(const QString& name, int side, const QColor& colour, qreal scale)
{
    QPixmap picture(QSize(side, side) * scale);
    // Set before the painter starts, so that drawing still runs from 0 to `side`: side 24 at scale
    // 2 has 48 pixels but is drawn as 24 units.
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    draw(painter, name, QRectF(0, 0, side, side), colour);
    return picture;
}

// `colour` has to hold a function, as an empty std::function throws when paintEvent() calls it. An
// unknown name gives a blank widget of the same size.
SymbolView::SymbolView(QString name, int side, Colour colour, QWidget* parent)
    : QWidget(parent)
    , name_(std::move(name))
    , side_(side)
    , colour_(std::move(colour))
{
    setFixedSize(side_, side_);
}

void SymbolView::setSide(int side)
{
    if (side == side_) return;
    side_ = side;
    setFixedSize(side_, side_);
    update();
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The colour is asked for at each paint, so a changed palette shows at the next one with
    // nothing to update here.
    draw(painter, name_, QRectF(rect()), colour_(palette()));
}

} // namespace Brevitor::Symbols
