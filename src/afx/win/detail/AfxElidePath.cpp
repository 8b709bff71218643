#include "afx/win/detail/AfxElidePath.h"

#include <QTextBoundaryFinder>

#include <vector>

namespace {

const QChar kEllipsis(0x2026);

// The positions between graphemes, from 0 to text.size().
std::vector<qsizetype> GraphemeBoundaries(const QString& text)
{
    std::vector<qsizetype> bounds{ 0 };
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        bounds.push_back(at);
    return bounds;
}

// text shortened in its middle, followed by suffix, as wide as width allows:
// k graphemes kept, the first half of them (rounded up) from the start, the
// rest from the end. Null when not even the ellipsis and suffix fit.
QString MiddleElided(const QString& text, const QString& suffix, int width,
                     const std::function<int(const QString&)>& textWidth)
{
    const std::vector<qsizetype> bounds = GraphemeBoundaries(text);
    const int count = static_cast<int>(bounds.size()) - 1;
    auto keeping = [&](int k) {
        const int head = (k + 1) / 2;
        return text.left(bounds[head]) + kEllipsis + text.mid(bounds[count - (k - head)]) + suffix;
    };
    auto fits = [&](int k) { return textWidth(keeping(k)) <= width; };
    if (!fits(0))
        return {};
    // The widest that fits, short of the whole text (which does not).
    int lo = 0, hi = count - 1;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (fits(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    return keeping(lo);
}

} // namespace

namespace afx {

QString ElidePath(const QString& path, int width, const std::function<int(const QString&)>& textWidth)
{
    if (textWidth(path) <= width)
        return path;
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString name = path.mid(slash + 1);
    if (name.isEmpty())
        return MiddleElided(path, {}, width, textWidth);   // a folder: "/zene/"
    if (slash >= 0) {
        QString shown = MiddleElided(path.left(slash), u'/' + name, width, textWidth);
        if (!shown.isNull())
            return shown;
    }
    if (textWidth(name) <= width)
        return name;
    return MiddleElided(name, {}, width, textWidth);
}

} // namespace afx
