// Builds a form from its stored layout, read by LayoutReader.
#pragma once

#include <string_view>

class TForm;

// Builds form from layout text: its components, their properties, the
// bindings of its published fields and methods, then, after the form's
// Loaded, its native window.
// Raises ELayoutError, and leaves the form without any of them, when the
// layout is wrong.
void BuildFormFromLayout(TForm& form, std::string_view text);
