#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include "ActionNotice.h"
#include "WidgetEntryValue.h"
#include "WidgetPresentation.h"

namespace lanternfig {

// What the widget's view binds to: the presentation of the current entry in
// the current size. Every property changes together, and only when
// something it shows changed. The colours are the window's environment's
// (the entry's theme, set by the controller), as for every other window.
class WidgetViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The model is made by the program")
    Q_PROPERTY(QString headerName READ headerName NOTIFY changed)
    Q_PROPERTY(bool badgeVisible READ badgeVisible NOTIFY changed)
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY changed)
    Q_PROPERTY(QString badgeAccessibleLabel READ badgeAccessibleLabel NOTIFY changed)
    Q_PROPERTY(bool badgeLive READ badgeLive NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool compactRows READ compactRows NOTIFY changed)
    Q_PROPERTY(int columns READ columns NOTIFY changed)
    Q_PROPERTY(qreal spacing READ spacing NOTIFY changed)
    Q_PROPERTY(qreal padding READ padding NOTIFY changed)
    Q_PROPERTY(bool emptyVisible READ emptyVisible NOTIFY changed)
    Q_PROPERTY(QString emptyGlyph READ emptyGlyph NOTIFY changed)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY changed)
    Q_PROPERTY(bool footerVisible READ footerVisible NOTIFY changed)
    Q_PROPERTY(QString footerText READ footerText NOTIFY changed)
    // The footer says something is wrong (drawn in the warning colour).
    Q_PROPERTY(bool footerWarning READ footerWarning NOTIFY changed)
    Q_PROPERTY(QString networkGlyph READ networkGlyph CONSTANT)
    Q_PROPERTY(QString copyGlyph READ copyGlyph CONSTANT)
    Q_PROPERTY(QString copiedGlyph READ copiedGlyph CONSTANT)
    // The answers shown where the user acted: the tile whose address was
    // just copied (its copy control turns to a check for a moment), and why
    // an address did not open.
    Q_PROPERTY(QString copiedRowId READ copiedRowId NOTIFY noticeChanged)
    Q_PROPERTY(QString openFailure READ openFailure NOTIFY noticeChanged)

public:
    // Told later, on the GUI thread, how an open went: empty when the
    // address opened, else the sentence that says what failed.
    using OpenDone = std::function<void(const QString& failure)>;
    // Hands an address to the browser; the widget passes only http and https.
    using Opener = std::function<void(const QUrl&, OpenDone)>;

    // How long the copy confirmation and an open failure stay.
    static constexpr int copiedMs = 1500;
    static constexpr int openFailureMs = 8000;

    explicit WidgetViewModel(Opener opener, QObject* parent = nullptr);

    void setEntry(const WidgetEntryValue& entry);
    void setFamily(WidgetContent::Family family);

    const WidgetEntryValue& entry() const { return entry_; }
    WidgetContent::Family family() const { return family_; }
    const WidgetPresentation& presentation() const { return presentation_; }

    // Opens row `index`'s address; nothing for a row without one.
    Q_INVOKABLE void open(int index);
    // Puts row `index`'s copy text on the clipboard, replacing what was there.
    Q_INVOKABLE void copy(int index);
    QString copiedRowId() const { return copiedRow_.text(); }
    QString openFailure() const { return openFailure_.text(); }

    QString headerName() const;
    bool badgeVisible() const { return presentation_.badge.has_value(); }
    QString badgeText() const;
    QString badgeAccessibleLabel() const;
    bool badgeLive() const { return presentation_.badge && presentation_.badge->live; }
    QVariantList rows() const { return rows_; }
    bool compactRows() const { return presentation_.columns == 0; }
    int columns() const { return presentation_.columns; }
    qreal spacing() const { return presentation_.spacing; }
    qreal padding() const { return presentation_.padding; }
    bool emptyVisible() const { return presentation_.emptyState.has_value(); }
    QString emptyGlyph() const;
    QString emptyMessage() const;
    bool footerVisible() const { return presentation_.footer.has_value(); }
    QString footerText() const;
    bool footerWarning() const { return presentation_.footer && presentation_.footer->warning; }

    // The symbol in the style's icon font; the product mark is drawn, not a glyph.
    static QString glyph(WidgetSymbol symbol);
    QString networkGlyph() const { return glyph(WidgetSymbol::network); }
    QString copyGlyph() const { return glyph(WidgetSymbol::copy); }
    QString copiedGlyph() const { return glyph(WidgetSymbol::copied); }

signals:
    void changed();
    void noticeChanged();

private:
    void rebuild();
    const WidgetPresentation::Row* row(int index) const;

    Opener opener_;
    ActionNotice copiedRow_{copiedMs};  // the id of the row just copied
    ActionNotice openFailure_{openFailureMs};
    bool built_ = false;
    WidgetEntryValue entry_;
    WidgetContent::Family family_ = WidgetContent::Family::medium;
    WidgetPresentation presentation_;
    QVariantList rows_;
};

}  // namespace lanternfig
