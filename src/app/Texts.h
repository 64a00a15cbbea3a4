// The program's own texts go through Qt's translation system: the Russian
// wording is the source text, translations/corvana_en.ts holds the English.
// Texts::tr() works in any function, member of a class or not, so that every
// text shares one context and lupdate finds it.
#pragma once

#include <QCoreApplication>
#include <QString>

namespace corvana::app {

struct Texts {
    Q_DECLARE_TR_FUNCTIONS(corvana)
};

}  // namespace corvana::app
