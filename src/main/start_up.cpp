/*
 * Assembles the app builder with its plugins, handlers and problem words, then builds the
 * application context on a separate thread with a fixed stack and waits for it. After that it runs
 * the app. Each start failure prints to stderr and returns 101, and run_app returning at all is
 * treated as an error too.
 */
#include "start_up.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "problem_words.h"
#include "routing.h"

namespace quillfern {
namespace {

// The context is built on a thread of its own only to have a known stack
// size, whatever limit the main thread was started with (`ulimit -s`); the
// start waits for it at once, as nothing can go on without the context.
constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

struct ContextJob {
  std::function<shell::AppContext(shell::EmbeddedAssetRecord)> build;
  shell::EmbeddedAssetRecord record;
  // Stays empty when build throws, which start_quillfern reads as failure.
  std::optional<shell::AppContext> result;
};

void* build_context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  pthread_setname_np(pthread_self(), "gen-app-context");
  // Exceptions must not leave the thread function, where an escaping one would terminate the
  // process, so they are printed and swallowed here.
  try {
    job->result = job->build(std::move(job->record));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fatal error while building the application context: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "fatal error while building the application context\n");
  }
  return nullptr;
}

}  // namespace

int start_quillfern(StartUpParts parts) {
  shell::AppBuilder builder = shell::create_app_builder();
  shell::add_plugin(builder, shell::build_single_instance_plugin(on_second_instance));

  shell::add_plugin(builder, shell::build_global_shortcut_plugin({}, handle_global_shortcut));
  shell::set_setup_hook(builder, std::move(parts.setup));
  shell::add_window_event_listener(builder, hide_window_on_close_request);
  shell::add_problem_listener(builder, leave_drawing_on_compositing_change);
  shell::set_problem_words(builder, problem_words);

  // The thread gets a pointer to job, which stays valid because the join below comes before job
  // leaves scope.
  ContextJob job{std::move(parts.build_context), parts.assets, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextThreadStack);
  pthread_t thread;
  const int started = pthread_create(&thread, &attributes, build_context_thread, &job);
  // The attributes are read only at creation, so they can be destroyed right after pthread_create,
  // whether it succeeded or not.
  pthread_attr_destroy(&attributes);
  if (started != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(started));
    return 101;
  }
  pthread_join(thread, nullptr);
  if (!job.result) {
    std::fprintf(stderr, "creating the generated application context failed with a fatal error\n");
    return 101;
  }

  const shell::Error error = shell::run_app(std::move(builder), std::move(*job.result));
  std::fprintf(stderr, "error while running Quillfern: %s\n", error.c_str());
  return 101;
}

}  // namespace quillfern
