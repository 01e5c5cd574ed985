/*
 * Wipes a password's bytes before its memory is reused or given back.
 */
#include "wizard/secret.h"

#include <sodium.h>

void WipeString(std::string *text) {
  // Growing to the capacity brings leftover bytes past the old end into the wipe.
  text->resize(text->capacity());
  sodium_memzero(text->data(), text->size());
  text->clear();
}

void Secret::Assign(std::string_view text) {
  // Wiped first, since a longer text could move to a new buffer and free the old one unwiped.
  Clear();
  text_.assign(text);
}

void Secret::Clear() { WipeString(&text_); }
