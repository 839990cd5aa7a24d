#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lanternfig {

// The texts of the list's empty state; the button that shows what the
// settings hide exists only when something is hidden.
class EmptyStateModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int hiddenCount READ hiddenCount WRITE setHiddenCount NOTIFY hiddenCountChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(bool showsHiddenButton READ showsHiddenButton NOTIFY hiddenCountChanged)
    Q_PROPERTY(QString hiddenButtonText READ hiddenButtonText NOTIFY hiddenCountChanged)

public:
    using QObject::QObject;

    int hiddenCount() const { return hiddenCount_; }
    void setHiddenCount(int count);
    QString title() const { return QStringLiteral("No local servers right now"); }
    QString message() const {
        return QStringLiteral(
            "Start one (npm run dev, python3 -m http.server\u2026) and it appears here within a few seconds.");
    }
    bool showsHiddenButton() const { return hiddenCount_ >= 1; }
    // The same words for one server as for many.
    QString hiddenButtonText() const;

signals:
    void hiddenCountChanged();

private:
    int hiddenCount_ = 0;
};

}  // namespace lanternfig
