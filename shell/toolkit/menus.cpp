// Menu bars at the top of a window. An item's handle keeps its path, because FLTK moves its
// menu items in memory as more are added.

#include <FL/Fl.H>
#include <FL/Fl_Menu_Bar.H>

#include "shell/toolkit/toolkit.h"
#include "shell/toolkit/toolkit_state.h"

namespace pendrel {
namespace {

constexpr int menuBarHeight = 25;

// '/' separates levels and '&' marks a shortcut letter in FLTK's menu paths.
std::string menuPathText(const std::string& text) {
  std::string path;
  for (char c : text) {
    if (c == '/' || c == '\\') path += '\\';
    if (c == '&') path += '&';
    path += c;
  }
  return path;
}

void menuCallback(Fl_Widget*, void* data) {
  auto object = static_cast<ttt>(data);
  if (object->action) object->action(object);
}

}  // namespace

ttt newmenubar(ttt window) {
  toolkitState& state = toolkit();
  auto* native = static_cast<Fl_Window*>(window->widget);
  // The bar takes the top of the window; what the window holds moves down below it.
  for (int child = 0; child < native->children(); ++child) {
    Fl_Widget* widget = native->child(child);
    widget->position(widget->x(), widget->y() + menuBarHeight);
  }
  window->contentTop += menuBarHeight;
  native->size(native->w(), native->h() + menuBarHeight);
  auto* bar = new Fl_Menu_Bar(0, 0, native->w(), menuBarHeight);
  ttt object = state.make(objectKind::menubar, bar);
  bar->callback(static_cast<Fl_Callback*>(nullptr));
  native->add(bar);
  state.currentMenu = nullptr;
  object->bar = bar;
  return object;
}

ttt new_menu(const std::string& title) {
  toolkitState& state = toolkit();
  Fl_Menu_Bar* bar = nullptr;
  for (auto it = state.objects.rbegin(); it != state.objects.rend() && !bar; ++it) {
    if ((*it)->kind == objectKind::menubar) bar = (*it)->bar;
  }
  if (!bar) return nullptr;
  ttt object = state.make(objectKind::menu, nullptr);
  object->bar = bar;
  object->menuPath = menuPathText(title);
  bar->add(object->menuPath.c_str(), 0, nullptr, nullptr, FL_SUBMENU);
  state.currentMenu = object;
  return object;
}

ttt newmenuitem(const std::string& text, char key, actionfn action) {
  toolkitState& state = toolkit();
  ttt menu = state.currentMenu;
  if (!menu) return nullptr;
  ttt object = state.make(objectKind::menuitem, nullptr);
  object->bar = menu->bar;
  object->menuPath = menu->menuPath + "/" + menuPathText(text);
  object->action = std::move(action);
  const int shortcut = key ? FL_CTRL | (key >= 'A' && key <= 'Z' ? key - 'A' + 'a' : key) : 0;
  menu->bar->add(object->menuPath.c_str(), shortcut, menuCallback, object);
  return object;
}

}  // namespace pendrel
