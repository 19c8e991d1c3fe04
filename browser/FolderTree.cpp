// The folder tree: three roots, one node per drive, and folders filled in
// lazily with one level of look-ahead; removable drives get a placeholder
// instead of being read.

#include "Application.h"
#include "FileExt.h"
#include "TreeNodeInfo.h"
#include "Unit1.h"

#include <QCoreApplication>
#include <QTimer>
#include <QTreeWidget>

namespace {

const QByteArray PlaceholderPath = QByteArrayLiteral("?");

QString DriveCaptionPrefix(quint8 driveType) {
    switch (driveType) {
    case DRIVE_REMOVABLE:
        return QStringLiteral("3½-Diskette (");
    case DRIVE_FIXED:
        return QStringLiteral("Festplatte (");
    case DRIVE_REMOTE:
        return QStringLiteral("Netzwerklaufwerk (");
    case DRIVE_CDROM:
        return QStringLiteral("CD (");
    case DRIVE_RAMDISK:
        return QStringLiteral("RAM-Laufwerk (");
    default:
        return QStringLiteral("Laufwerk (");
    }
}

int DriveIcon(quint8 driveType) {
    switch (driveType) {
    case DRIVE_REMOVABLE:
        return 5;
    case DRIVE_CDROM:
        return 6;
    default:
        return 4;
    }
}

bool IsDescendant(QTreeWidgetItem* item, QTreeWidgetItem* ancestor) {
    for (QTreeWidgetItem* p = item ? item->parent() : nullptr; p; p = p->parent())
        if (p == ancestor)
            return true;
    return false;
}

} // namespace

// A node with its caption, icons and record; the icon shows the selected
// image while the node is selected.
TTreeNode* TForm1::NewNode(const QString& caption, int image, int selectedImage, quint8 kind,
                           quint8 driveType, const QByteArray& path) {
    auto* node = new TTreeNode;
    node->setText(0, caption);
    node->ImageIndex = image;
    node->SelectedImageIndex = selectedImage;
    const int key = image * 256 + selectedImage;
    auto icon = FNodeIcons.find(key);
    if (icon == FNodeIcons.end()) {
        QIcon both;
        both.addPixmap(TreeIcons.value(image).pixmap(16, 16), QIcon::Normal);
        both.addPixmap(TreeIcons.value(selectedImage).pixmap(16, 16), QIcon::Selected);
        icon = FNodeIcons.insert(key, both);
    }
    node->setIcon(0, *icon);
    auto info = std::make_unique<TTreeNodeInfo>();
    info->Kind = kind;
    info->DriveType = driveType;
    info->Path = path;
    node->SetData(std::move(info));
    return node;
}

void TForm1::BuildTree() {
    TTreeNode* computer =
        NewNode(QStringLiteral("Arbeitsplatz"), 1, 1, nkComputer, 0, QByteArray());
    TreeView->addTopLevelItem(computer);
    TreeView->addTopLevelItem(
        NewNode(QStringLiteral("Wiedergabe"), 2, 2, nkPlayQueue, 0, QByteArray()));
    TreeView->addTopLevelItem(
        NewNode(QStringLiteral("Wiedergabelisten"), 3, 3, nkPlaylists, 0, QByteArray()));
    for (const TDrive& drive : GetDriveList()) {
        const int icon = DriveIcon(drive.DriveType);
        computer->addChild(
            NewNode(DriveCaptionPrefix(drive.DriveType) + FileNameText(drive.Letter) + u')', icon,
                    icon, nkDrive, drive.DriveType, drive.Root));
        QCoreApplication::processEvents();
    }
}

void TForm1::PopulateNode(QTreeWidgetItem* Node) {
    const TTreeNodeInfo* info = NodeInfo(Node);
    if (info->Kind == nkDrive && info->DriveType == DRIVE_REMOVABLE) {
        // The medium is not touched: the drive is read when it expands itself.
        Node->addChild(NewNode(QString(), 0, 0, nkFolder, 0, PlaceholderPath));
        return;
    }
    if ((info->Kind != nkDrive && info->Kind != nkFolder) || Node->childCount() > 0)
        return;
    QByteArray P = info->Path;
    if (P == PlaceholderPath) {
        Node = Node->parent();
        P = NodeInfo(Node)->Path;
    }
    QTreeWidgetItem* current = TreeView->currentItem();
    if (IsDescendant(current, Node)) {
        // The selected node is about to go: the drive becomes the selection,
        // and its list is shown once the expansion is over.
        {
            const QSignalBlocker quiet(TreeView);
            TreeView->setCurrentItem(Node);
        }
        QTimer::singleShot(0, this, [this, Node] {
            if (TreeView->currentItem() == Node)
                Guarded([&] { TreeViewChange(TreeView, Node); });
        });
    }
    // Deleting all children also collapses the node. Passes still to come
    // for nodes that go are dropped.
    FPendingExpansions.removeIf(
        [Node](QTreeWidgetItem* pending) { return IsDescendant(pending, Node); });
    qDeleteAll(Node->takeChildren());
    Node->setExpanded(false);
    // The window answers while the file system is asked; an expansion in
    // the meantime waits for this pass (RunPendingExpansions), so the nodes
    // stay as they are.
    const std::optional<QByteArrayList> names = GetSubFolders(P, AnswerWhileWaiting);
    if (!names)
        return;
    QList<QTreeWidgetItem*> children;
    children.reserve(names->size());
    for (const QByteArray& name : *names)
        if (!name.isEmpty())
            children.append(NewNode(FileNameText(name), 7, 8, nkFolder, 0, P + name + '/'));
    Node->addChildren(children);
}

void TForm1::TreeViewExpanding(QObject*, QTreeWidgetItem* Node, bool&) {
    if (FExpansionRunning) {
        if (!FPendingExpansions.contains(Node))
            FPendingExpansions.append(Node);
        return;
    }
    FExpansionRunning = true;
    try {
        for (int i = 0; i < Node->childCount(); ++i) {
            QTreeWidgetItem* child = Node->child(i);
            const bool placeholder = NodeInfo(child)->Path == PlaceholderPath;
            PopulateNode(child);
            // Filling a placeholder replaced every child of Node: the pass ends.
            if (placeholder)
                break;
        }
    } catch (...) {
        // A listing that fails ends the pass; the expansion goes on.
    }
    // The expansion goes on with the children the pass has left; a node
    // left without any (a removable drive without a medium) stays collapsed
    // and loses its expand button. No second pass runs for the new children.
    if (Node->childCount() > 0 && !Node->isExpanded()) {
        const QSignalBlocker quiet(TreeView);
        Node->setExpanded(true);
    }
    FExpansionRunning = false;
    RunPendingExpansions();
}

void TForm1::RunPendingExpansions() {
    while (!FPendingExpansions.isEmpty() && !FExpansionRunning) {
        QTreeWidgetItem* node = FPendingExpansions.takeFirst();
        bool allow = true;
        TreeViewExpanding(TreeView, node, allow);
    }
}
