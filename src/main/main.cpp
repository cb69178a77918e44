/*
 * Passes the real context builder, set-up routine and embedded pages to start-up; its result is
 * the exit code.
 */
#include "app_context.h"
#include "embedded_asset_record.h"
#include "setup.h"
#include "start_up.h"

int main() {
  return quillfern::start_quillfern({
      .build_context = quillfern::build_app_context,
      .setup = quillfern::setup_app,
      .assets = quillfern::embedded_asset_record(),
  });
}
