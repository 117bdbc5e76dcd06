// SPDX-License-Identifier: GPL-3.0-or-later
#include "pc/sdl/events.h"

#include <SDL.h>

#include "pc/sdl/keymap.h"

namespace gds {

void SdlEvents::HandleKeyDown(const SDL_KeyboardEvent& key) {
  const SDL_Keycode sym = key.keysym.sym;
  const auto mods = static_cast<uint16_t>(key.keysym.mod);
  const WindowKey window_key = WindowKeyFor(sym, mods);
  if (window_key != WindowKey::None) {
    // The desktop may report Ctrl+Plus as the text "+" as well.
    drop_next_text_ = true;
    if (key.repeat != 0) return;
    switch (window_key) {
      case WindowKey::PrintScreen:
        screenshots_.Take(canvas_);
        break;
      case WindowKey::FullScreen:
        window_.ToggleFullScreen();
        break;
      case WindowKey::ZoomIn:
        window_.Zoom(+1);
        break;
      case WindowKey::ZoomOut:
        window_.Zoom(-1);
        break;
      case WindowKey::ZoomReset:
        window_.Zoom(0);
        break;
      case WindowKey::None:
        break;
    }
    return;
  }
  const PcKeys keys = PcKeysForKeyDown(sym, mods);
  const uint8_t held = PcModifiersFor(mods);
  if (keys.count == 2) {
    sink_.push_extended_key(keys.codes[1], held);
  } else if (keys.count == 1) {
    sink_.push_key(keys.codes[0], held);
  }
  drop_next_text_ = KeyDownReplacesText(sym, mods);
}

// Positions come in window pixels. Over the picture they move the mouse
// driver's pointer; in the margins our pointer goes (the system's shows
// instead) and the driver's stays where it was, so a press there is no
// click on anything.
void SdlEvents::PointerAt(int window_x, int window_y) {
  const std::optional<CanvasPoint> at = window_.ToCanvas(window_x, window_y);
  window_.PointerOverPicture(at.has_value());
  if (at) mouse_.MoveTo(at->x, at->y);
}

void SdlEvents::Handle(const SDL_Event& event) {
  if (event.type == SDL_USEREVENT) {
    woken_ = true;
    return;
  }
  if (event.type != SDL_TEXTINPUT && event.type != SDL_TEXTEDITING) drop_next_text_ = false;
  switch (event.type) {
    case SDL_QUIT:
      sink_.request_close();
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          sink_.request_close();
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          window_.ForcePresent();
          break;
        case SDL_WINDOWEVENT_LEAVE:
          window_.PointerOverPicture(false);
          break;
        default:
          break;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      window_.ForcePresent();
      break;
    case SDL_MOUSEMOTION:
      PointerAt(event.motion.x, event.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      int button = -1;
      if (event.button.button == SDL_BUTTON_LEFT) button = 0;
      if (event.button.button == SDL_BUTTON_RIGHT) button = 1;
      if (event.button.button == SDL_BUTTON_MIDDLE) button = 2;
      // The press is recorded where it happened; one in the margin is none.
      PointerAt(event.button.x, event.button.y);
      if (event.type == SDL_MOUSEBUTTONUP) {
        mouse_.ButtonUp(button);
      } else if (window_.ToCanvas(event.button.x, event.button.y)) {
        mouse_.ButtonDown(button);
      }
      break;
    }
    case SDL_KEYDOWN:
      HandleKeyDown(event.key);
      break;
    case SDL_TEXTINPUT:
      if (drop_next_text_) {
        drop_next_text_ = false;
        break;
      }
      for (const uint8_t code : PcCodesForText(event.text.text)) sink_.push_key(code, 0);
      break;
    case SDL_DROPFILE:
      // SDL hands over the path's memory with the event.
      if (event.drop.file != nullptr) {
        sink_.drop_file(event.drop.file);
        SDL_free(event.drop.file);
      }
      break;
    default:
      break;
  }
}

bool SdlEvents::Drain(bool pump) {
  if (pump) SDL_PumpEvents();
  bool any = false;
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    Handle(event);
    any = true;
  }
  return any;
}

}  // namespace gds
