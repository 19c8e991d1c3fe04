#pragma once
// The record every folder-tree node carries, and the node that carries it.

#include <QByteArray>
#include <QTreeWidgetItem>

#include <memory>

enum : quint8 {
    nkComputer = 0,  // "Arbeitsplatz"
    nkPlaylists = 1, // "Wiedergabelisten"
    nkPlayQueue = 2, // "Wiedergabe"
    nkDrive = 4,     // a mounted file system
    nkFolder = 5,    // a folder, or a placeholder (Path "?") under a removable drive
};

class TTreeNodeInfo {
public:
    quint8 Kind = 0;
    quint8 DriveType = 0;
    QByteArray Path; // drive root or folder path ending in "/", "?" for a placeholder
};

// A node owns its record; the record goes with the node.
class TTreeNode : public QTreeWidgetItem {
public:
    TTreeNode() = default;

    TTreeNodeInfo* Data() const { return FData.get(); }
    void SetData(std::unique_ptr<TTreeNodeInfo> data) { FData = std::move(data); }

    int ImageIndex = 0;
    int SelectedImageIndex = 0;

private:
    std::unique_ptr<TTreeNodeInfo> FData;
};

inline TTreeNodeInfo* NodeInfo(QTreeWidgetItem* node) {
    return node ? static_cast<TTreeNode*>(node)->Data() : nullptr;
}
