// Spell checking in the page's editable fields, in the user's languages, with the engine's
// suggestions in the field's context menu (the engine puts them there itself while spell
// checking is on).
#include <string>
#include <vector>

#include "gtk.internal.hpp"
#include "window/webview_defaults.hpp"

namespace toolkit::gtk {

namespace {

// Asks the engine for these dictionaries; it loads those the system has and reports them back.
bool load_dictionaries(WebKitWebContext* context, const std::vector<std::string>& languages) {
  std::vector<const gchar*> names;
  for (const std::string& language : languages) names.push_back(language.c_str());
  names.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, names.data());
  const gchar* const* loaded = webkit_web_context_get_spell_checking_languages(context);
  return loaded && loaded[0];
}

}  // namespace

void enable_spell_checking(WebKitWebContext* context) {
  // The user's locale names by preference (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
  std::vector<std::string> locale_names;
  for (const gchar* const* name = g_get_language_names(); name && *name; ++name) locale_names.emplace_back(*name);
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  if (load_dictionaries(context, spelling_languages(locale_names))) return;
  // None of the user's languages has a dictionary here: the common fallback, when the system
  // has it; otherwise spell checking stays on without a dictionary and marks nothing.
  load_dictionaries(context, {std::string(kFallbackSpellingLanguage)});
}

}  // namespace toolkit::gtk
