// The order of a folder listing. The collator's sort keys are exact but cost
// about a microsecond and two allocations per name; most names are plain
// ASCII, and for those one table lookup per character gives the same order.

#include "ListedOrder.h"

#include "FileExt.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr char FirstPrintable = 0x20; // the blank
constexpr char LastPrintable = 0x7e;  // the tilde

// The collator of the listing's order: the current locale's, ignoring case.
// The C locale's collator compares code points and ignores the case setting:
// there the texts are case-folded first.
class TListedCollator {
public:
    TListedCollator() : FCollator(QLocale()) {
        FCollator.setCaseSensitivity(Qt::CaseInsensitive);
        FFoldCase = FCollator.locale().language() == QLocale::C;
    }

    QCollatorSortKey Key(const QString& text) const {
        return FCollator.sortKey(FFoldCase ? text.toCaseFolded() : text);
    }

    // The order of two texts, as their keys would give it. The collator's
    // own comparison needs no keys, and ICU's comparisons agree with its keys.
    int Compare(QStringView a, QStringView b) const {
        if (FFoldCase)
            return Key(a.toString()).compare(Key(b.toString()));
        return FCollator.compare(a, b);
    }

    QCollatorSortKey NameKey(const QByteArray& name, bool bracketed) const {
        return Key(bracketed ? QLatin1Char('[') + FileNameText(name) + QLatin1Char(']')
                             : FileNameText(name));
    }

private:
    QCollator FCollator;
    bool FFoldCase;
};

// The collator's order of the printable ASCII characters as ranks from 1 up;
// characters it takes as equal (a and A) share a rank, others have none.
// Usable only when every text of two such characters orders as the ranks of
// its characters do: a locale that sorts two letters as one ("ch"), or skips
// a character, fails that check.
struct TAsciiRanks {
    std::array<quint8, 128> Rank{};
    bool Usable = false;
};

TAsciiRanks TakeRanks(const TListedCollator& collator) {
    TAsciiRanks ranks;
    std::vector<char16_t> chars;
    for (char c = FirstPrintable; c <= LastPrintable; ++c)
        chars.push_back(char16_t(c));
    auto compare = [&](char16_t a, char16_t b) {
        return collator.Compare(QStringView(&a, 1), QStringView(&b, 1));
    };
    std::stable_sort(chars.begin(), chars.end(),
                     [&](char16_t a, char16_t b) { return compare(a, b) < 0; });
    int rank = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
        const char16_t withIt[2] = {u'a', chars[i]};
        if (collator.Compare(QStringView(withIt, 2), u"a") == 0)
            return ranks; // an ignored character
        if (i == 0 || compare(chars[i - 1], chars[i]) != 0)
            ++rank;
        ranks.Rank[size_t(chars[i])] = quint8(rank);
    }

    // Every text of two characters, in the order of their ranks: each must
    // sort after the one before it, or equal to it where the ranks are equal.
    struct TPair {
        int Ranks;
        char16_t Text[2];
    };
    std::vector<TPair> pairs;
    pairs.reserve(chars.size() * chars.size());
    for (const char16_t a : chars)
        for (const char16_t b : chars)
            pairs.push_back({ranks.Rank[size_t(a)] * 256 + ranks.Rank[size_t(b)], {a, b}});
    std::sort(pairs.begin(), pairs.end(),
              [](const TPair& x, const TPair& y) { return x.Ranks < y.Ranks; });
    for (size_t i = 1; i < pairs.size(); ++i) {
        const int order =
            collator.Compare(QStringView(pairs[i - 1].Text, 2), QStringView(pairs[i].Text, 2));
        if (pairs[i - 1].Ranks == pairs[i].Ranks ? order != 0 : order >= 0)
            return ranks;
    }
    ranks.Usable = true;
    return ranks;
}

// The ranks of the current locale, taken once per locale and thread.
const TAsciiRanks& CurrentRanks(const TListedCollator& collator) {
    thread_local QString locale;
    thread_local TAsciiRanks ranks;
    const QLocale current;
    const QString name = current.name() + u'|' + current.bcp47Name();
    if (locale.isNull() || name != locale) {
        ranks = TakeRanks(collator);
        locale = name;
    }
    return ranks;
}

// A name by its collator key.
struct TKeyed {
    QCollatorSortKey Key;
    QByteArray Name;
};

bool KeyedBefore(const TKeyed& a, const TKeyed& b) {
    const int order = a.Key.compare(b.Key);
    return order != 0 ? order < 0 : a.Name < b.Name;
}

std::vector<TKeyed> SortedByKeys(const QByteArrayList& names, const std::vector<qsizetype>& which,
                                 bool bracketed, const TListedCollator& collator) {
    std::vector<TKeyed> keyed;
    keyed.reserve(which.size());
    for (const qsizetype i : which)
        keyed.push_back({collator.NameKey(names[i], bracketed), names[i]});
    std::sort(keyed.begin(), keyed.end(), KeyedBefore);
    return keyed;
}

// A plain ASCII name by its ranked text: the ranks of its listed text's
// characters, a 0 (below every rank, so a shorter text comes first), then
// the name's own bytes for the tie. Its first eight bytes, big-endian, decide
// most comparisons without touching the text.
struct TRanked {
    quint64 Head;
    quint32 Offset;
    quint32 Length;
    qsizetype Index; // in the names
};

class TRankedTexts {
public:
    TRankedTexts(const TAsciiRanks& ranks, qsizetype count) : FRanks(ranks) {
        FEntries.reserve(size_t(count));
        FText.reserve(size_t(count) * 40);
    }

    // False when the name has a character without a rank.
    bool Add(const QByteArray& name, qsizetype index, bool bracketed) {
        const size_t start = FText.size();
        const size_t ranked = size_t(name.size()) + (bracketed ? 2 : 0);
        FText.resize(start + ranked + 1 + size_t(name.size()));
        char* out = FText.data() + start;
        if (bracketed)
            *out++ = char(FRanks.Rank['[']);
        for (const char c : name) {
            const quint8 rank = uchar(c) < 128 ? FRanks.Rank[uchar(c)] : 0;
            if (rank == 0) {
                FText.resize(start);
                return false;
            }
            *out++ = char(rank);
        }
        if (bracketed)
            *out++ = char(FRanks.Rank[']']);
        *out++ = '\0';
        std::memcpy(out, name.constData(), size_t(name.size()));
        FEntries.push_back({0, quint32(start), quint32(FText.size() - start), index});
        return true;
    }

    // The names added, in order. The beginning that all ranked texts share
    // is left out of the comparisons: folders of generated names ("Titel
    // 000001") would otherwise have the same head everywhere.
    std::vector<qsizetype> Sorted() {
        const char* text = FText.data();
        size_t shared = FEntries.empty() ? 0 : FEntries.front().Length;
        for (const TRanked& e : FEntries) {
            const char* first = text + FEntries.front().Offset;
            const char* own = text + e.Offset;
            size_t n = std::min<size_t>(shared, e.Length);
            shared = 0;
            while (shared < n && first[shared] == own[shared])
                ++shared;
        }
        for (TRanked& e : FEntries) {
            unsigned char head[8] = {};
            std::memcpy(head, text + e.Offset + shared, std::min<size_t>(8, e.Length - shared));
            e.Head = 0;
            for (const unsigned char byte : head)
                e.Head = e.Head << 8 | byte;
        }
        std::sort(FEntries.begin(), FEntries.end(),
                  [text, shared](const TRanked& a, const TRanked& b) {
                      if (a.Head != b.Head)
                          return a.Head < b.Head;
                      const int order = std::memcmp(text + a.Offset + shared,
                                                    text + b.Offset + shared,
                                                    std::min(a.Length, b.Length) - shared);
                      return order != 0 ? order < 0 : a.Length < b.Length;
                  });
        std::vector<qsizetype> sorted;
        sorted.reserve(FEntries.size());
        for (const TRanked& e : FEntries)
            sorted.push_back(e.Index);
        return sorted;
    }

private:
    const TAsciiRanks& FRanks;
    std::string FText;
    std::vector<TRanked> FEntries;
};

} // namespace

void SortByCollatorKeys(QByteArrayList& names, bool bracketed) {
    std::vector<qsizetype> all(size_t(names.size()));
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = qsizetype(i);
    std::vector<TKeyed> keyed = SortedByKeys(names, all, bracketed, TListedCollator());
    for (qsizetype i = 0; i < names.size(); ++i)
        names[i] = std::move(keyed[size_t(i)].Name);
}

bool AsciiRanksHold() {
    return CurrentRanks(TListedCollator()).Usable;
}

void SortByListedText(QByteArrayList& names, bool bracketed) {
    const TListedCollator collator;
    const TAsciiRanks& ranks = CurrentRanks(collator);
    if (!ranks.Usable) {
        SortByCollatorKeys(names, bracketed);
        return;
    }
    TRankedTexts ranked(ranks, names.size());
    std::vector<qsizetype> others;
    for (qsizetype i = 0; i < names.size(); ++i)
        if (!ranked.Add(names[i], i, bracketed))
            others.push_back(i);
    const std::vector<qsizetype> plain = ranked.Sorted();
    if (others.empty()) {
        QByteArrayList sorted;
        sorted.reserve(names.size());
        for (const qsizetype i : plain)
            sorted.append(std::move(names[i]));
        names = std::move(sorted);
        return;
    }
    const std::vector<TKeyed> keyed = SortedByKeys(names, others, bracketed, collator);

    // The two sorted runs merged: each keyed name goes after the plain names
    // that sort before it, found by a binary search whose probes take the
    // plain names' keys, once each.
    std::vector<std::optional<QCollatorSortKey>> plainKeys(plain.size());
    auto plainBefore = [&](size_t p, const TKeyed& other) {
        std::optional<QCollatorSortKey>& key = plainKeys[p];
        const QByteArray& name = names[plain[p]];
        if (!key)
            key = collator.NameKey(name, bracketed);
        const int order = key->compare(other.Key);
        return order != 0 ? order < 0 : name < other.Name;
    };
    QByteArrayList merged;
    merged.reserve(names.size());
    size_t p = 0;
    for (const TKeyed& other : keyed) {
        size_t low = p, high = plain.size();
        while (low < high) {
            const size_t middle = low + (high - low) / 2;
            if (plainBefore(middle, other))
                low = middle + 1;
            else
                high = middle;
        }
        for (; p < low; ++p)
            merged.append(std::move(names[plain[p]]));
        merged.append(other.Name);
    }
    for (; p < plain.size(); ++p)
        merged.append(std::move(names[plain[p]]));
    names = std::move(merged);
}
