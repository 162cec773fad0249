#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace dc {

// A sentence for the operator that the window says in its own language: its English text here,
// and the key under which the caption files hold it (section [built_in]). %1, %2 ... take the
// values of `args` in order, then the phrases of `parts`, each said in the same language. The
// command line says it in English; the window looks each key up in its caption file.
struct Phrase {
    QString key;       // e.g. "why_out_of_range"
    QString english;   // e.g. "out of range %1"
    QStringList args;  // values quoted as they are: numbers, ranges, what was given
    std::vector<Phrase> parts;

    // The text of a key in some language; `english` when it has none.
    using Lookup = std::function<QString(const QString& key, const QString& english)>;
    QString Say(const Lookup& lookup = {}) const;
    bool IsEmpty() const { return key.isEmpty() && english.isEmpty(); }
};

// A phrase of these values.
Phrase Say(const char* key, const char* english, QStringList args = {}, std::vector<Phrase> parts = {});

// A phrase that counts: the key with "_one" for a count of 1, with "_other" for any other count,
// so each language's caption file words both; %1 is the count, the args follow as %2, %3 ...
Phrase SayCount(const char* key, qint64 count, const char* one, const char* other, QStringList args = {},
                std::vector<Phrase> parts = {});

// Replaces %1 ... %9 in `text` by values[0] ... values[8] in one pass, so a value that holds "%2"
// is never replaced again; a marker without a value stays as it is.
QString FillIn(const QString& text, const QStringList& values);

}  // namespace dc
