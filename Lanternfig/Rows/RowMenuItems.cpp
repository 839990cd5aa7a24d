/*
 * Builds a row's context menu in two steps: `items` decides the entries as plain data, and `menu`
 * turns that data into Qt actions and separators. Each entry carries its action, so a choice is
 * reported by that value and not by its title or position.
 */
#include "RowMenuItems.h"

#include <QMenu>


namespace lanternfig::RowMenuItems {

std::vector<RowMenuItem> items(const Server& server, bool canStop) {
    using A = RowMenuItem::Action;
    std::vector<RowMenuItem> result;
    // Without a homepage the list starts at "Copy URL".
    if (server.homepage) result.push_back({A::open, "Open in Browser", false});
    result.push_back({A::copy, "Copy URL", false});
    result.push_back({A::copyPort, "Copy Port", false});
    result.push_back({A::divider, "", false});
    result.push_back({A::hidePort, "Hide Port " + std::to_string(server.endpoint.port), false});
    result.push_back({A::hideProcess, "Hide \u201C" + server.process.name + "\u201D Processes", false});
    if (canStop) {
        result.push_back({A::divider, "", false});
        result.push_back({A::kill, "Stop\u2026", true});
    }
    return result;
}

QMenu* menu(const Server& server, bool canStop, std::function<void(RowMenuItem::Action)> choose, QWidget* parent) {
    // With a null parent nothing in Qt owns the menu, so the caller must see to its deletion.
    auto* menu = new QMenu(parent);
    for (const RowMenuItem& item : items(server, canStop)) {
        if (item.action == RowMenuItem::Action::divider) {
            menu->addSeparator();
            continue;
        }
        // QAction reads "&" as an accelerator mark; doubling shows it as typed.
        QString title = QString::fromStdString(item.title);
        title.replace(QLatin1Char('&'), QLatin1String("&&"));
        QAction* action = menu->addAction(title);
        if (item.destructive) action->setProperty("destructive", true);
        // Callback and action are captured by value: the item list is gone once this function
        // returns, and the signal comes later. With the menu as context, the connection ends with
        // it.
        QObject::connect(action, &QAction::triggered, menu, [choose, chosen = item.action] {
            if (choose) choose(chosen);
        });
    }
    return menu;
}

}  // namespace lanternfig::RowMenuItems
