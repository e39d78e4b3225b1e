// A stand-in for the program under the scripted-input library: it polls SDL's events once a
// frame (a frame ends when the queue is empty), prints each event it gets as
// "frame <n>: <kind>" and, like a program's own log, "poller: frame 10" at that frame. It
// ends on a quit event or after 20000 frames.
#include <SDL.h>
#include <unistd.h>

#include <cstdio>

int main() {
  if (SDL_Init(SDL_INIT_EVENTS) != 0) return 2;
  for (int frame = 0; frame < 20000; ++frame) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      const char* kind = e.type == SDL_KEYDOWN ? "key down" : e.type == SDL_KEYUP ? "key up" : e.type == SDL_QUIT ? "quit" : "other";
      std::fprintf(stderr, "frame %d: %s\n", frame, kind);
      if (e.type == SDL_QUIT) {
        SDL_Quit();
        return 0;
      }
    }
    if (frame == 10) std::fprintf(stderr, "poller: frame 10\n");
    ::usleep(2000);
  }
  SDL_Quit();
  return 1;
}
