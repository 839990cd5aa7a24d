#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

#include "Discovery/ServerModel.h"
#include "ActionNotice.h"
#include "RowLooks.h"
#include "RowMenuItems.h"
#include "ServerActions.h"

class QMenu;

namespace lanternfig {

class ThemeEnvironment;

// One row of the server list as its views show it: every text, badge and
// button decided here from the server, the row actions and the settings, so
// the compact and card delegates only bind. Outside texts (titles, process
// names, command lines, folders) are handed over as they are; the delegates
// show them as plain text.
class ServerRow : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("ThemeEnvironment.h")
    QML_ELEMENT
    QML_UNCREATABLE("Rows are made by the list")
    Q_PROPERTY(QString serverId READ serverId NOTIFY serverChanged)
    Q_PROPERTY(QString port READ port NOTIFY serverChanged)
    Q_PROPERTY(QString title READ title NOTIFY serverChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY serverChanged)
    // The subtitle in two, for rows too narrow for all of it: the lead may be cut, the pid never.
    Q_PROPERTY(QString subtitleLead READ subtitleLead NOTIFY serverChanged)
    Q_PROPERTY(QString subtitleTail READ subtitleTail NOTIFY serverChanged)
    Q_PROPERTY(QString pageTitle READ pageTitle NOTIFY serverChanged)
    Q_PROPERTY(QString address READ address NOTIFY serverChanged)
    Q_PROPERTY(QString confidenceBadge READ confidenceBadge NOTIFY serverChanged)
    Q_PROPERTY(bool exposed READ exposed NOTIFY serverChanged)
    Q_PROPERTY(QString exposureText READ exposureText CONSTANT)
    Q_PROPERTY(QString exposureHelp READ exposureHelp CONSTANT)
    Q_PROPERTY(bool canOpen READ canOpen NOTIFY serverChanged)
    Q_PROPERTY(bool canStop READ canStop NOTIFY actionsChanged)
    // Why there is no Stop button, when the Companion said; empty otherwise.
    Q_PROPERTY(QString stopUnavailable READ stopUnavailable NOTIFY actionsChanged)
    Q_PROPERTY(QString openHelp READ openHelp CONSTANT)
    Q_PROPERTY(QString copyHelp READ copyHelp NOTIFY serverChanged)
    Q_PROPERTY(QString stopHelp READ stopHelp CONSTANT)
    Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY serverChanged)
    Q_PROPERTY(QVariantList detailLines READ detailLines NOTIFY detailChanged)
    Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY expandedChanged)
    Q_PROPERTY(bool fresh READ fresh WRITE setFresh NOTIFY freshChanged)
    Q_PROPERTY(bool showCommandLine READ showCommandLine WRITE setShowCommandLine NOTIFY detailChanged)
    // The answers shown where the user acted: the copy button reads "Copied"
    // for a moment after any copy of this row (button or menu), and a failed
    // open leaves its sentence in the row for a while.
    Q_PROPERTY(bool copied READ copied NOTIFY noticeChanged)
    Q_PROPERTY(QString copyLabel READ copyLabel NOTIFY noticeChanged)
    Q_PROPERTY(QString openFailure READ openFailure NOTIFY noticeChanged)

public:
    // How long the copy confirmation and an open failure stay.
    static constexpr int copiedMs = 1500;
    static constexpr int openFailureMs = 8000;

    ServerRow(Server server, ServerActions actions, QObject* parent = nullptr);

    const Server& server() const { return server_; }
    void setServer(const Server& server);
    void setActions(ServerActions actions);

    QString serverId() const;
    QString port() const;
    QString title() const;
    QString subtitle() const;
    QString subtitleLead() const;
    QString subtitleTail() const;
    QString pageTitle() const;
    QString address() const;
    QString confidenceBadge() const;
    bool exposed() const;
    QString exposureText() const { return QStringLiteral("network"); }
    QString exposureHelp() const { return QStringLiteral("Reachable from other devices on your network"); }
    bool canOpen() const;
    bool canStop() const { return actions_.canStop; }
    QString stopUnavailable() const;
    QString openHelp() const { return QStringLiteral("Open in your browser"); }
    QString copyHelp() const;
    QString stopHelp() const { return QStringLiteral("Stop this server"); }
    QString accessibleName() const;
    // Each line a map of "label", "value" and "evidence" (a bullet line of
    // the identification's evidence, drawn smaller and without a label).
    QVariantList detailLines() const;

    bool expanded() const { return expanded_; }
    void setExpanded(bool on);
    bool fresh() const { return fresh_; }
    void setFresh(bool on);
    bool showCommandLine() const { return showCommandLine_; }
    void setShowCommandLine(bool on);
    bool copied() const { return copied_.shown(); }
    QString copyLabel() const;
    QString openFailure() const { return openFailure_.text(); }

    Q_INVOKABLE void open();
    Q_INVOKABLE void copy();
    Q_INVOKABLE void copyPort();
    Q_INVOKABLE void stop();
    // Asks the list to expand or collapse this row (one expanded row at a
    // time is the list's rule, not the row's).
    Q_INVOKABLE void toggle();
    // The native context menu at the pointer; it deletes itself once closed.
    Q_INVOKABLE void showContextMenu();
    // The same menu, not shown, for whoever shows it (and for tests).
    QMenu* contextMenu() const;

    // A view item bound to this row holds it until the item is destroyed. A
    // row that left its list goes once nothing holds it any more: a list
    // view lets go of a removed row's item only when it next lays out (after
    // the fade, or much later while its window is hidden), and an item whose
    // row was deleted under it would read nothing.
    Q_INVOKABLE void hold(QObject* holder);
    void retire();

    Q_INVOKABLE lanternfig::CompactRowLook compactLook(lanternfig::ThemeEnvironment* environment, bool hovering,
                                                        bool focused) const;
    Q_INVOKABLE lanternfig::CardRowLook cardLook(lanternfig::ThemeEnvironment* environment, bool hovering,
                                                  bool focused) const;
    Q_INVOKABLE lanternfig::BadgeLook badgeLook(lanternfig::ThemeEnvironment* environment) const;

signals:
    void serverChanged();
    void actionsChanged();
    void detailChanged();
    void expandedChanged();
    void freshChanged();
    void toggleRequested();
    void noticeChanged();

private:
    void choose(RowMenuItem::Action action);

    Server server_;
    ServerActions actions_;
    bool expanded_ = false;
    bool fresh_ = false;
    bool showCommandLine_ = false;
    int holders_ = 0;
    bool retired_ = false;
    ActionNotice copied_{copiedMs};
    ActionNotice openFailure_{openFailureMs};
};

}  // namespace lanternfig
