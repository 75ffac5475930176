/*
 * Checks the launcher's two ways of translating: Tr looks a text up whole, while TrMessage also
 * replaces phrases inside a composed message. The language is state shared by the whole process,
 * so the Portuguese tests set it through a guard object that puts English back. The table test
 * reads the rows directly and checks what the lookups and the joining of fragments rely on. A last
 * test covers which characters a host name may hold.
 */
#include "launcher_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// Switches to a language for one test and back to English after it.
class Language {
 public:
  explicit Language(const char *code) { dvh::SetLauncherLanguage(code); }
  ~Language() { dvh::SetLauncherLanguage("en"); }
};

// Counts without overlap: in "%d of %d" it finds 0, searches on from 2, finds 6, then nothing from
// 8, so 2. `what` must not be empty, or the search would never move forward.
std::size_t Count(const std::string &s, const std::string &what) {
  std::size_t n = 0;
  for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + what.size())) ++n;
  return n;
}

}  // namespace

TEST(LauncherText, LanguageSwitch) {
  // Each near miss must leave English on: the code is matched with its case, its region and no
  // trailing blank.
  for (const char *code : {"pt-br", "pt-BR ", "pt", "", "en", "PT-BR"}) {
    dvh::SetLauncherLanguage(code);
    EXPECT_FALSE(dvh::LauncherIsPortuguese()) << "'" << code << "'";
  }
  Language pt("pt-BR");
  EXPECT_TRUE(dvh::LauncherIsPortuguese());
}

TEST(LauncherText, EnglishModeChangesNothing) {
  dvh::SetLauncherLanguage("en");
  const char *text = "Play";
  // EXPECT_EQ on two char pointers compares addresses, so an equal copy of the text would fail
  // here.
  EXPECT_EQ(dvh::Tr(text), text) << "the very pointer";
  EXPECT_EQ(dvh::Tr(nullptr), nullptr);
  EXPECT_EQ(dvh::Tr(std::string("Cancel")), "Cancel");
  EXPECT_EQ(dvh::TrMessage("cannot read /x"), "cannot read /x");
}

TEST(LauncherText, TrLooksUpWholeTexts) {
  Language pt("pt-BR");
  const std::pair<const char *, const char *> known[] = {
      {"Play", "Jogar"},
      {"PLAY", "JOGAR"},
      {"Throw", "Jogar"},
      {"Cancel", "Cancelar"},
      {"Brazilian Portuguese", "Português Brasil"},
      {"Settings saved.", "Configurações salvas."},
      {"Reading the disc image...", "Lendo a imagem de disco..."},
      {"No Dravenholt game files in this folder", "Nenhum arquivo do Dravenholt nesta pasta"},
      {"Install failed: ", "Falha na instalação: "},
      {" (not connected)", " (desconectado)"},
      {"Display ", "Tela "},
      {"Installed levels (%d)", "Níveis instalados (%d)"},
      {"Generic PnP Monitor", "Generic PnP Monitor"},
  };
  // Compared by characters, unlike the misses below, which must return the argument's own pointer.
  // "Play" and "Throw" share one translation: English keys are unique, Portuguese texts need not
  // be.
  for (auto [english, portuguese] : known) EXPECT_STREQ(dvh::Tr(english), portuguese) << english;
  for (const char *absent : {"Play ", "play", "Not in the table at all", ""}) {
    EXPECT_EQ(dvh::Tr(absent), absent) << "'" << absent << "'";
  }
  EXPECT_EQ(dvh::Tr(nullptr), nullptr);
  EXPECT_EQ(dvh::Tr(std::string("Cancel")), "Cancelar");
}

TEST(LauncherText, TablesAreWellFormed) {
  EXPECT_EQ(dvh::kPtBrPhraseCount, 197u);
  EXPECT_GE(dvh::kPtBrUiTextCount, 671u);
  std::set<std::string> seen;
  for (std::size_t i = 0; i < dvh::kPtBrUiTextCount; ++i) {
    const dvh::TextPair &p = dvh::kPtBrUiText[i];
    // ASSERT, not EXPECT: the strings built from these pointers below must not come from null.
    ASSERT_NE(p.english, nullptr) << i;
    ASSERT_NE(p.portuguese, nullptr) << i;
    EXPECT_TRUE(seen.insert(p.english).second) << "duplicate key: " << p.english;
    std::string en = p.english, pt = p.portuguese;
    // Format strings keep their placeholders, in number; fragments keep their blanks.
    for (const char *mark : {"%d", "%s"}) EXPECT_EQ(Count(en, mark), Count(pt, mark)) << en << " / " << pt;
    // Fragments are joined to other text, as "Install failed: " is to its reason, so a lost blank
    // would run two words together. front and back also need every entry to be non-empty.
    EXPECT_EQ(en.front() == ' ', pt.front() == ' ') << "'" << en << "' / '" << pt << "'";
    EXPECT_EQ(en.back() == ' ', pt.back() == ' ') << "'" << en << "' / '" << pt << "'";
    // This platform never detects a held Shift: no text may tell the player to hold it.
    EXPECT_EQ(pt.find("Shift"), std::string::npos) << pt;
  }
  for (std::size_t i = 0; i < dvh::kPtBrPhraseCount; ++i) {
    std::string en = dvh::kPtBrPhrases[i].english, pt = dvh::kPtBrPhrases[i].portuguese;
    EXPECT_EQ(en.front() == ' ', pt.front() == ' ') << "'" << en << "' / '" << pt << "'";
    EXPECT_EQ(en.back() == ' ', pt.back() == ' ') << "'" << en << "' / '" << pt << "'";
  }
}

TEST(LauncherText, TrMessageReplacesPhrasesLongestFirst) {
  Language pt("pt-BR");
  // Order matters for phrases that contain each other: were "Right stick" replaced first, "Right
  // stick click" would become "Analógico direito click". The Documents case shows that a path
  // already inside the message is translated too, which the overload with arguments avoids.
  const std::pair<std::string, std::string> cases[] = {
      {"cannot read /data/x.iso", "não foi possível ler /data/x.iso"},
      {"cannot read /home/u/Documents/x", "não foi possível ler /home/u/Documentos/x"},
      {"Right stick click (RS)", "Clique do analógico direito (RS)"},
      {"Right stick click", "Clique do analógico direito"},
      {"Right stick", "Analógico direito"},
      {"ReViewer", "ReViewer"},         // "View" inside a word is not replaced
      {"the folders", "the (pasta)s"},  // a phrase is taken even when letters follow
      {"missing guest.img", "ausente: guest.img"},
      {"a has b", "a tem b"},
      {"", ""},
      {"caf\xC3\xA9 /\xFF", "caf\xC3\xA9 /\xFF"},
  };
  for (const auto &[english, portuguese] : cases) EXPECT_EQ(dvh::TrMessage(english), portuguese) << english;
}

TEST(LauncherText, TrMessageKeepsInsertedPathsUntranslated) {
  Language pt("pt-BR");
  // The pattern is translated before the values go in, so Documents in the path stays as it is.
  EXPECT_EQ(dvh::TrMessage("cannot read %s", {"/home/u/Documents/Downloads"}),
            "não foi possível ler /home/u/Documents/Downloads");
  EXPECT_EQ(dvh::TrMessage("missing %s%s", {"a", "b"}), "ausente: ab");
  // A mark with no argument left for it stays in the text as written.
  EXPECT_EQ(dvh::TrMessage("missing %s and %s", {"a"}), "ausente: a and %s");
  // A pattern that is a whole text of the interface table takes its row, not phrases.
  EXPECT_EQ(dvh::TrMessage("D-pad or left stick, %s select, %s back, right stick pointer", {"Documents", "B"}),
            "Direcional ou anal\xC3\xB3gico esquerdo, Documents seleciona, B volta, anal\xC3\xB3gico direito aponta");
  dvh::SetLauncherLanguage("en");
  EXPECT_EQ(dvh::TrMessage("cannot read %s", {"/Documents"}), "cannot read /Documents");
}

TEST(LauncherText, HostCharacters) {
  for (char c : std::string("azAZ09-.")) EXPECT_TRUE(dvh::IsHostCharacter(c)) << c;
  // The last two bytes are negative where char is signed, and are printed as numbers because they
  // are no characters by themselves.
  for (char c : std::string("_:/ @\x80\xff")) EXPECT_FALSE(dvh::IsHostCharacter(c)) << int(c);
}
