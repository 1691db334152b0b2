/*
 * Builds the HTML shown in place of a page that stopped, by filling named fields in a template.
 * The language code picks one row of a fixed table, and that row's texts replace their fields one
 * after another. The address comes from outside the table, so it is escaped before it goes in, and
 * it goes in last.
 */
#include "platform/stopped_page.hpp"

#include <array>

#include "platform/command_channel.hpp"

namespace zorvi::shell::platform {
namespace {

struct StoppedPageTexts {
  std::string_view language;
  std::string_view title;
  std::string_view message;
  std::string_view reload;
};

// Scripts do not run in this page (WebKit shows it in place of the failed
// one), so its texts are chosen here and its Reload is a plain link.
constexpr std::array kTexts{
    StoppedPageTexts{"en", "The page stopped", "Its content process ended several times within a minute.", "Reload"},
    StoppedPageTexts{"de", "Die Seite wurde angehalten",
                     "Ihr Inhaltsprozess wurde innerhalb einer Minute mehrmals beendet.", "Neu laden"},
    StoppedPageTexts{"es", "La página se detuvo", "Su proceso de contenido terminó varias veces en un minuto.",
                     "Recargar"},
    StoppedPageTexts{"fr", "La page s’est arrêtée",
                     "Son processus de contenu s’est terminé plusieurs fois en une minute.", "Recharger"},
    StoppedPageTexts{"nl", "De pagina is gestopt", "Het inhoudsproces is binnen een minuut meerdere keren beëindigd.",
                     "Opnieuw laden"},
    StoppedPageTexts{"pl", "Strona została zatrzymana", "Jej proces treści zakończył się kilka razy w ciągu minuty.",
                     "Odśwież"},
    StoppedPageTexts{"sv", "Sidan stoppades", "Dess innehållsprocess avslutades flera gånger inom en minut.",
                     "Läs in igen"},
    StoppedPageTexts{"uk", "Сторінку зупинено", "Її процес вмісту завершувався кілька разів протягом хвилини.",
                     "Перезавантажити"},
    StoppedPageTexts{"ru", "Страница остановлена", "Её процесс содержимого завершался несколько раз за минуту.",
                     "Перезагрузить"},
    StoppedPageTexts{"ja", "ページが停止しました", "コンテンツプロセスが1分以内に何度も終了しました。", "再読み込み"},
    StoppedPageTexts{"ko", "페이지가 중지되었습니다", "콘텐츠 프로세스가 1분 안에 여러 번 종료되었습니다.", "새로 고침"},
    StoppedPageTexts{"zh-Hans", "页面已停止", "其内容进程在一分钟内多次结束。", "重新加载"},
    StoppedPageTexts{"zh-Hant", "頁面已停止", "其內容處理程序在一分鐘內多次結束。", "重新載入"},
};

// The match is exact, so "de-DE" does not find "de" and falls through to the first row.
const StoppedPageTexts& texts_for(std::string_view language) {
  for (const auto& texts : kTexts)
    if (texts.language == language) return texts;
  // English has to stay the first row of kTexts, because this is the fallback.
  return kTexts.front();
}

// Replaces only the first occurrence, so a field used twice in the template would keep its second
// copy; a missing field leaves the page as it was.
void replace_field(std::string& page, std::string_view field, std::string_view text) {
  if (const auto at = page.find(field); at != std::string::npos) page.replace(at, field.size(), text);
}

// Makes text fit for a double-quoted attribute. Each input character is handled once, so the "&"
// of an entity just written is not escaped again: a"&b becomes a&quot;&amp;b.
std::string escape_attribute(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string stopped_page_html(std::string_view language, std::string_view address) {
  const auto& texts = texts_for(language);
  std::string page(platform_script("stopped_page.html"));
  replace_field(page, "{lang}", texts.language);
  replace_field(page, "{title}", texts.title);
  replace_field(page, "{message}", texts.message);
  replace_field(page, "{reload}", texts.reload);
  // Comes last so that no later replacement searches the address: one containing "{title}" keeps
  // it as plain text.
  replace_field(page, "{address}", escape_attribute(address));
  return page;
}

}  // namespace zorvi::shell::platform
