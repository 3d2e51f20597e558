// Spell checking in the page's editable fields, in the user's languages, with the engine's
// suggestions in the field's context menu (the engine puts them there itself while spell
// checking is on). Spell checking is on from the start; the dictionaries load at the first
// editable field the engine reports (its editor state), not at start-up.
#include <string>
#include <vector>

#include "gtk.internal.hpp"
#include "gtk.trace.hpp"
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
  // On from the start, so every page process knows it; what it checks against comes later.
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

namespace {

void load_spelling_languages(WebKitWebContext* context) {
  // The user's locale names by preference (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
  std::vector<std::string> locale_names;
  for (const gchar* const* name = g_get_language_names(); name && *name; ++name) locale_names.emplace_back(*name);
  if (load_dictionaries(context, spelling_languages(locale_names))) {
    trace_step("spelling dictionaries");
    return;
  }
  // None of the user's languages has a dictionary here: the common fallback, when the system
  // has it; otherwise spell checking stays on without a dictionary and marks nothing.
  load_dictionaries(context, {std::string(kFallbackSpellingLanguage)});
  trace_step("spelling dictionaries");
}

// The engine's editor state changed: paste is available exactly when the selection is in
// editable content (a field has the caret). The first such report in any web view loads the
// dictionaries (SpellingDictionaries); this view's reports are no longer needed after it.
void on_editor_state_changed(WebKitEditorState* state, gpointer data) {
  auto* app = static_cast<App::Impl*>(data);
  if (app->spelling.on_editor_state(webkit_editor_state_is_paste_available(state))) {
    load_spelling_languages(app->web_context);
  }
  if (app->spelling.loaded()) g_signal_handlers_disconnect_by_func(state, reinterpret_cast<gpointer>(on_editor_state_changed), data);
}

}  // namespace

void connect_spelling(GtkWebWindow& window) {
  if (!window.view || window.app.spelling.loaded()) return;
  // The editor state reports its changes since WebKitGTK 2.44; an older engine gets the
  // dictionaries at once, as if a field had the caret. The lookup goes through the view's own
  // editor state: a type's signals exist only once its class is, and no editor state may have
  // been made before this one.
  WebKitEditorState* state = webkit_web_view_get_editor_state(window.view);
  if (!state || g_signal_lookup("changed", G_OBJECT_TYPE(state)) == 0) {
    if (window.app.spelling.on_editor_state(true)) load_spelling_languages(window.app.web_context);
    return;
  }
  g_signal_connect(state, "changed", G_CALLBACK(on_editor_state_changed), &window.app);
}

}  // namespace toolkit::gtk
