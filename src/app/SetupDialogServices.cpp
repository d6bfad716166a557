#include "app/PhraseTable.h"
#include "app/SetupDialogView.h"
#include "platform/OpenUrl.h"

namespace vv {

SetupDialog::Services SetupDialogServices() {
  SetupDialog::Services s;
  s.loadPhrases = [](int language) { PhraseTable::Load(language); };
  s.phrase = [](int phrase) { return std::u16string(PhraseTable::Get(phrase)); };
  s.languageName = [](int language) { return std::u16string(PhraseTable::LanguageName(language)); };
  s.openWebPage = [] { platform::OpenUrl(SetupDialog::kWebPage); };
  return s;
}

}  // namespace vv
