#pragma once
// The record behind every entry of the file list; also describes the file
// open in the player.

#include <QByteArray>

enum : quint8 { atWave = 0, atMp3 = 1, atMidi = 2, atCdTrack = 3 };

class TListItemInfo {
public:
    quint8 Kind = 0;     // 0: an audio file, the only kind there is
    quint8 FileType = 0; // atWave .. atCdTrack
    QByteArray FileName; // full path
    int Length = 0;      // ms, -1 while unknown or when it cannot be taken
    qint64 Size = 0;     // bytes, -1 while unknown or when it cannot be measured
    bool Broken = false; // taking the length failed
    int ImageIndex = 0;
    int PlayImageIndex = 0;
};
