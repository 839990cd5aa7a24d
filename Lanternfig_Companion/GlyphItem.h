#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>

namespace lanternfig {

// One symbol of an icon font in a single colour with a soft glow around it,
// drawn by the CPU so it looks the same with every scene-graph backend. The
// glyph fills a square of `glyphSize` in the middle of the item; make the
// item larger by the glow on each side so the glow is not cut off.
class GlyphItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString glyph MEMBER glyph_ NOTIFY appearanceChanged)
    Q_PROPERTY(QString fontFamily MEMBER fontFamily_ NOTIFY appearanceChanged)
    Q_PROPERTY(qreal glyphSize MEMBER glyphSize_ NOTIFY appearanceChanged)
    Q_PROPERTY(QColor color MEMBER color_ NOTIFY appearanceChanged)
    Q_PROPERTY(QColor glowColor MEMBER glowColor_ NOTIFY appearanceChanged)
    Q_PROPERTY(qreal glowRadius MEMBER glowRadius_ NOTIFY appearanceChanged)

public:
    explicit GlyphItem(QQuickItem* parent = nullptr);

    void paint(QPainter* painter) override;

signals:
    void appearanceChanged();

private:
    QString glyph_;
    QString fontFamily_;
    qreal glyphSize_ = 24;
    QColor color_ = Qt::black;
    QColor glowColor_ = Qt::transparent;
    qreal glowRadius_ = 0;
};

}  // namespace lanternfig
