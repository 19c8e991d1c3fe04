#pragma once
// Folder fixtures and drive nodes that point at them.

#include "FileExt.h"
#include "FormFixture.h"
#include "TreeNodeInfo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

// Creates the folders (paths ending in "/") and files below root.
inline void MakeTree(const QByteArray& root, const QByteArrayList& entries) {
    for (const QByteArray& e : entries) {
        const QByteArray path = root + e;
        if (e.endsWith('/')) {
            ::mkdir(path.constData(), 0755);
        } else {
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                [[maybe_unused]] const auto written = ::write(fd, "data", 4);
                ::close(fd);
            }
        }
    }
}

// Removes a folder with everything in it by the bytes of the names, which
// need not be valid UTF-8 (QDir cannot remove those).
inline void RemoveTree(const QByteArray& root) {
    ::nftw(
        root.constData(),
        [](const char* path, const struct stat*, int type, struct FTW*) {
            if (type == FTW_DP)
                ::chmod(path, 0755), ::rmdir(path);
            else
                ::unlink(path);
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
}

inline bool IsFolder(const QByteArray& path) {
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A drive node under "Arbeitsplatz", which holds only the test's drives.
inline QTreeWidgetItem* AddDrive(TFormFixture& f, const QByteArray& root, quint8 driveType) {
    QTreeWidgetItem* computer = f.Root(0);
    if (computer->childCount() > 0 && NodeInfo(computer->child(0))->Path == "/")
        qDeleteAll(computer->takeChildren());
    auto* node = new TTreeNode;
    node->setText(0, QStringLiteral("Laufwerk (%1)").arg(QString::fromUtf8(root)));
    auto info = std::make_unique<TTreeNodeInfo>();
    info->Kind = nkDrive;
    info->DriveType = driveType;
    info->Path = root;
    node->SetData(std::move(info));
    computer->addChild(node);
    return node;
}

inline QStringList Captions(QTreeWidgetItem* node) {
    QStringList result;
    for (int i = 0; i < node->childCount(); ++i)
        result << node->child(i)->text(0);
    return result;
}

inline QTreeWidgetItem* ChildNamed(QTreeWidgetItem* node, const QString& caption) {
    for (int i = 0; i < node->childCount(); ++i)
        if (node->child(i)->text(0) == caption)
            return node->child(i);
    return nullptr;
}

inline void Expand(TFormFixture& f, QTreeWidgetItem* node) {
    f.Form->TreeView->collapseItem(node);
    f.Form->TreeView->expandItem(node);
}
