/*
 * Connects the setup dialog to the phrase table and the browser, with callbacks that look the
 * table up at each call, so that without one loading does nothing and texts become
 * PhraseTable::kNoText.
 */
#include "app/PhraseTable.h"
#include "app/SetupDialogServices.h"
#include "platform/OpenUrl.h"

namespace vv {

SetupDialog::Services SetupDialogServices() {
  SetupDialog::Services s;
  s.loadPhrases = [](int language) {
    if (PhraseTable* phrases = PhraseTable::Instance()) phrases->Load(language);
  };
  s.phrase = [](int phrase) {
    const PhraseTable* phrases = PhraseTable::Instance();
    return std::u16string(phrases ? phrases->Get(phrase) : PhraseTable::kNoText);
  };
  s.languageName = [](int language) {
    const PhraseTable* phrases = PhraseTable::Instance();
    return std::u16string(phrases ? phrases->LanguageName(language) : PhraseTable::kNoText);
  };
  s.openWebPage = [] { platform::OpenUrl(SetupDialog::kWebPage); };
  return s;
}

}  // namespace vv
