#pragma once

#include <QColor>
#include <QFont>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lanternfig {

// The soft glow behind a line of text, drawn by the CPU so it looks the same
// on every scene-graph backend. The text itself is a Text item above it:
// give both the same text and font, and this item the text's position grown
// by `radius` on every side (the glow's reach), with `inset` set to `radius`.
class TextGlow : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // A signal of its own for each: a binding that reads one (the reach
    // read from `radius`) and writes another (`inset`) is no loop.
    Q_PROPERTY(QString text MEMBER text_ NOTIFY textChanged)
    Q_PROPERTY(QFont font MEMBER font_ NOTIFY fontChanged)
    Q_PROPERTY(QColor color MEMBER color_ NOTIFY colorChanged)
    Q_PROPERTY(qreal radius MEMBER radius_ NOTIFY radiusChanged)
    Q_PROPERTY(qreal inset MEMBER inset_ NOTIFY insetChanged)

public:
    explicit TextGlow(QQuickItem* parent = nullptr);

    void paint(QPainter* painter) override;

signals:
    void textChanged();
    void fontChanged();
    void colorChanged();
    void radiusChanged();
    void insetChanged();

private:
    QString text_;
    QFont font_;
    QColor color_ = Qt::transparent;
    qreal radius_ = 0;
    qreal inset_ = 0;
};

}  // namespace lanternfig
