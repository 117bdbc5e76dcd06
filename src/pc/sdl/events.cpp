#include "pc/sdl/events.h"

#include <SDL.h>

#include "pc/sdl/keymap.h"

namespace gds {

void SdlEvents::HandleKeyDown(const SDL_KeyboardEvent& key) {
  const SDL_Keycode sym = key.keysym.sym;
  const auto mods = static_cast<uint16_t>(key.keysym.mod);
  if (sym == SDLK_PRINTSCREEN) {
    if (key.repeat == 0) screenshots_.Take(canvas_);
    return;
  }
  if ((sym == SDLK_RETURN || sym == SDLK_KP_ENTER) && (mods & KMOD_ALT) != 0) {
    if (key.repeat == 0) window_.ToggleFullScreen();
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

void SdlEvents::Handle(const SDL_Event& event) {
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
        default:
          break;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      window_.InvalidateTexture();
      break;
    case SDL_MOUSEMOTION:
      mouse_.MoveTo(event.motion.x, event.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      int button = -1;
      if (event.button.button == SDL_BUTTON_LEFT) button = 0;
      if (event.button.button == SDL_BUTTON_RIGHT) button = 1;
      if (event.button.button == SDL_BUTTON_MIDDLE) button = 2;
      // The press is recorded where it happened.
      mouse_.MoveTo(event.button.x, event.button.y);
      if (event.type == SDL_MOUSEBUTTONDOWN) {
        mouse_.ButtonDown(button);
      } else {
        mouse_.ButtonUp(button);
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
