/*
 * Builds the application context on a separate pthread with a fixed-size stack, then either
 * returns the built record or ends the process. create_app_context packs the assets and builder
 * into a ThreadJob on its own stack and starts thread_main on it. It joins the thread before
 * reading the result, so the job outlives the thread. context_thread_body turns any exception from
 * the builder into failure text.
 */
#include "apps/desktop/native/context/context_thread.h"
#include "apps/desktop/native/context/context_thread_internal.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "common/os_error.h"

namespace zantry {

ContextThreadResult context_thread_body(AssetTable assets, ContextBuilder builder) {
  ContextThreadResult result;
  try {
    result.context.emplace(builder(std::move(assets)));
  } catch (const std::exception& e) {
    result.failure = e.what();
  } catch (...) {
    result.failure = "unknown failure";
  }
  return result;
}

namespace {

struct ThreadJob {
  AssetTable assets;
  ContextBuilder builder;
  ContextThreadResult result;
};

void* thread_main(void* arg) {
  auto* job = static_cast<ThreadJob*>(arg);
  pthread_setname_np(pthread_self(), "gen-app-context");
  job->result = context_thread_body(std::move(job->assets), job->builder);
  return nullptr;
}

// One line: a failure text with line breaks would look like several reports.
std::string one_line(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

std::expected<AppContext, std::string> create_app_context(AssetTable assets, ContextBuilder builder) {
  // The job lives on this stack, so the pthread_join below has to finish before the result is read
  // or the job is destroyed.
  ThreadJob job{std::move(assets), builder, {}};
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) {
    rc = pthread_attr_setstacksize(&attr, kContextThreadStackBytes);
    pthread_t thread;
    if (rc == 0) rc = pthread_create(&thread, &attr, &thread_main, &job);
    pthread_attr_destroy(&attr);
    if (rc == 0) pthread_join(thread, nullptr);
  }
  // Any failing step (attribute init, stack size or create) lands here; no thread ran, so the job
  // result is still empty.
  if (rc != 0) return std::unexpected("unable to create thread with 8MiB stack: " + os_error_text(rc));

  if (!job.result.context) {
    std::string line = "the generated application context failed (panicked) during creation: " +
                       one_line(job.result.failure) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(101);
  }
  return std::move(*job.result.context);
}

}  // namespace zantry
