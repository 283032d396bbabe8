// Text editing on fields and text boxes, and the coloured text of styled boxes.

#include <FL/Fl.H>

#include <algorithm>

#include "shell/toolkit/toolkit.h"
#include "shell/toolkit/toolkit_state.h"
#include "shell/toolkit/widgets.h"

namespace pendrel {
namespace {

// Callers try this first and editorOf second; null from both means the handle has no editable
// text, and the calling function then does nothing or reports an empty result.
Fl_Input_* inputOf(ttt object) {
  if (object->kind != objectKind::field && object->kind != objectKind::secretField) return nullptr;
  return static_cast<Fl_Input_*>(object->widget);
}

Fl_Text_Editor* editorOf(ttt object) {
  return object->kind == objectKind::textbox ? static_cast<Fl_Text_Editor*>(object->widget) : nullptr;
}

// Keeps a styled box's style buffer as long as its text, new text taking the current colour.
void followTextChanges(int position, int inserted, int deleted, int, const char*, void* data) {
  auto object = static_cast<ttt>(data);
  // A change of highlighting alone arrives with both counts at zero and leaves the length as it
  // was.
  if (!object->style || (inserted == 0 && deleted == 0)) return;
  const std::string styles(size_t(inserted), object->currentStyle);
  // Inserting three bytes at 5 with style 'B' puts "BBB" at 5; deleting two bytes there replaces 5
  // to 7 with an empty string.
  object->style->replace(position, position + deleted, styles.c_str());
}

}  // namespace

void selecttext(ttt object, int32_t start, int32_t end) {
  if (Fl_Input_* input = inputOf(object)) {
    const int size = input->size();
    // FLTK takes the caret first and the mark second, so the caret lands at `end`. With five bytes
    // of text, a call with 2 and 99 gives caret 5 and mark 2.
    input->position(std::clamp(end, 0, size), std::clamp(start, 0, size));
  } else if (Fl_Text_Editor* editor = editorOf(object)) {
    const int size = object->text->length();
    start = std::clamp(start, 0, size);
    end = std::clamp(end, 0, size);
    // Tested after clamping, so a range wholly beyond the text also clears the old selection and
    // just moves the caret.
    if (start == end) {
      object->text->unselect();
    } else {
      object->text->select(start, end);
    }
    editor->insert_position(end);
  }
}

std::pair<int32_t, int32_t> textselection(ttt object) {
  if (Fl_Input_* input = inputOf(object)) {
    // The mark may lie on either side of the caret, so the pair is put in order here.
    return {std::min(input->position(), input->mark()), std::max(input->position(), input->mark())};
  }
  if (Fl_Text_Editor* editor = editorOf(object)) {
    int start = 0, end = 0;
    if (object->text->selection_position(&start, &end)) return {start, end};
    return {editor->insert_position(), editor->insert_position()};
  }
  return {0, 0};
}

void inserttext(ttt object, const std::string& text) {
  if (Fl_Input_* input = inputOf(object)) {
    // With no selection caret and mark are equal, and this becomes a plain insertion.
    input->replace(input->position(), input->mark(), text.c_str(), int(text.size()));
    return;
  }
  Fl_Text_Editor* editor = editorOf(object);
  if (!editor) return;
  int start = 0, end = 0;
  int at = editor->insert_position();
  if (object->text->selection_position(&start, &end)) {
    object->text->remove(start, end);
    // Inserting "XY" into "hello" with 1 to 3 selected leaves "hlo" first, then gives "hXYlo" with
    // the caret at 3.
    at = start;
  }
  object->text->insert(at, text.c_str());
  editor->insert_position(at + int(text.size()));
  editor->show_insert_position();
}

// Finds the colour in the table shared by all styled boxes, or appends it, and turns its index
// into a style letter: index 2 becomes 'C'. Text already in the box keeps its letters.
void settextrgb(ttt object, rgb colour) {
  toolkitState& state = toolkit();
  if (!object->style) return;
  int index = 0;
  while (index < state.stylesUsed && state.styleColours[size_t(index)] != colour) ++index;
  if (index == state.stylesUsed) {
    // With the table full, a new colour is ignored and the box goes on with its current one.
    if (state.stylesUsed == maximumTextStyles) return;
    state.styles[size_t(index)] = {fl_rgb_color(redof(colour), greenof(colour), blueof(colour)), FL_HELVETICA,
                                   FL_NORMAL_SIZE, 0};
    state.styleColours[size_t(index)] = colour;
    ++state.stylesUsed;
  }
  object->currentStyle = char('A' + index);
}

void cleartext(ttt object) {
  if (Fl_Input_* input = inputOf(object)) {
    input->cut();
  } else if (editorOf(object)) {
    object->text->remove_selection();
  }
}

void copytext(ttt object) {
  if (Fl_Input_* input = inputOf(object)) {
    input->copy(1);
  } else if (Fl_Text_Editor* editor = editorOf(object)) {
    Fl_Text_Editor::kf_copy(0, editor);
  }
}

void cuttext(ttt object) {
  if (Fl_Input_* input = inputOf(object)) {
    // cut() deletes without saving, so the copy to the clipboard has to come first.
    input->copy(1);
    input->cut();
  } else if (Fl_Text_Editor* editor = editorOf(object)) {
    Fl_Text_Editor::kf_cut(0, editor);
  }
}

void pastetext(ttt object) {
  if (object->keydown) return;  // a filtered control takes typed keys only
  // The text is delivered to the widget as a paste event, which may come after this function has
  // returned.
  if (inputOf(object) || editorOf(object)) Fl::paste(*object->widget, 1);
}

void selectalltext(ttt object) {
  if (Fl_Input_* input = inputOf(object)) {
    input->position(input->size(), 0);
  } else if (editorOf(object)) {
    selecttext(object, 0, object->text->length());
  }
}

ttt focusedobject() {
  Fl_Widget* focus = Fl::focus();
  if (!focus) return nullptr;
  ttt object = objectOf(focus);
  // The handle must name the focused widget itself; a focused button or list ends in null as well.
  if (!object || object->widget != focus) return nullptr;
  return inputOf(object) || editorOf(object) ? object : nullptr;
}

void connectStyles(ttt object) { object->text->add_modify_callback(followTextChanges, object); }

}  // namespace pendrel
