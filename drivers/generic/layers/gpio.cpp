// The GPIO layer. The stored values are the layer's view of the hardware: an
// output is written only when a new value differs from its stored value, and
// what set_gpo returns becomes the stored value. Every output is driven to 0
// when the layer starts and when it stops.
// Messages begin with the driver name.
#include "drivers/generic/layers/gpio.h"

#include <algorithm>
#include <string>

#include "core/log.h"
#include "drivers/generic/drv.h"
#include "eval/evaluator.h"
#include "widgets/widget_gpo.h"
#include "eval/result.h"

int GPIS = 0, GPOS = 0;
int (*get_gpi)(int num) = nullptr;
int (*set_gpo)(int num, int value) = nullptr;

void gpio_layer_describe(const GpioDisplay& part) {
  GPIS = part.gpis;
  GPOS = part.gpos;
  get_gpi = part.get_gpi;
  set_gpo = part.set_gpo;
}

namespace {

struct GpioState {
  std::string section, driver;  // as given to gpio_layer_init
  int inputs[kGpioMax] = {};
  int outputs[kGpioMax] = {};
};
GpioState gpio;

// The counts in use: a driver's count beyond the stored values is not used.
int inputs_used() { return std::clamp(GPIS, 0, kGpioMax); }
int outputs_used() { return std::clamp(GPOS, 0, kGpioMax); }

void gpio_reset() {
  std::fill(std::begin(gpio.inputs), std::end(gpio.inputs), 0);
  std::fill(std::begin(gpio.outputs), std::end(gpio.outputs), 0);
  for (int i = 0; i < outputs_used(); ++i) {
    if (set_gpo != nullptr) gpio.outputs[i] = set_gpo(i, 0);
  }
}

// Writes output num when value differs from the stored value.
void gpio_set(int num, int value) {
  if (value != gpio.outputs[num] && set_gpo != nullptr) gpio.outputs[num] = set_gpo(num, value);
}

int argument(Result* value) { return number_to_int(result_to_number(value)); }

void function_gpi(Result& result, int argc, Result* argv[]) {
  int num = argument(argv[0]);
  if (num <= 0 || num > inputs_used()) {
    log_error("%s::GPI(%d): GPI out of range (1..%d)", gpio.driver.c_str(), num, GPIS);
    result_set_string(result, "");
    return;
  }
  result_set_number(result, gpio_get(num - 1));
}

void function_gpo(Result& result, int argc, Result* argv[]) {
  if (argc != 1 && argc != 2) {
    log_error("%s::GPO(): wrong number of parameters", gpio.driver.c_str());
    result_set_string(result, "");
    return;
  }
  int num = argument(argv[0]);
  if (num <= 0 || num > outputs_used()) {
    log_error("%s::GPO(%d): GPO out of range (1..%d)", gpio.driver.c_str(), num, GPOS);
    result_set_string(result, "");
    return;
  }
  if (argc == 2) gpio_set(num - 1, argument(argv[1]));
  result_set_number(result, gpio.outputs[num - 1]);
}

}  // namespace

int gpio_layer_init(const char* section, const char* driver) {
  drv_hold(gpio_layer_quit);
  gpio.section = section != nullptr ? section : "";
  gpio.driver = driver != nullptr ? driver : "";
  log_info("%s: using %d GPI's and %d GPO's", gpio.driver.c_str(), GPIS, GPOS);
  gpio_reset();
  WidgetClass gpo = widget_gpo_template;
  gpo.draw = gpio_draw;
  if (register_widget(gpo) < 0) return -1;
  if (eval_find_function("LCD::GPI") == nullptr) eval_add_function("LCD::GPI", 1, function_gpi);
  if (eval_find_function("LCD::GPO") == nullptr) eval_add_function("LCD::GPO", -1, function_gpo);
  return 0;
}

void gpio_layer_configure() {
  drv_add_widget_class(widget_gpo_template);
  drv_add_function("LCD::GPI", 1, function_gpi);
  drv_add_function("LCD::GPO", -1, function_gpo);
}

void gpio_layer_resend() {
  for (int i = 0; i < outputs_used(); ++i) {
    if (set_gpo != nullptr) set_gpo(i, gpio.outputs[i]);
  }
}

int gpio_layer_quit() {
  log_info("%s: shutting down GPIO driver.", gpio.driver.c_str());
  gpio_reset();
  return 0;
}

int gpio_get(int num) {
  if (num < 0 || num >= inputs_used()) {
    log_error("%s: gpio_get(%d): GPI out of range (0..%d)", gpio.driver.c_str(), num + 1, GPIS);
    return -1;
  }
  gpio.inputs[num] = get_gpi != nullptr ? get_gpi(num) : 0;
  return gpio.inputs[num];
}

int gpio_draw(Widget* widget) {
  int num = widget->row;
  if (num < 0 || num >= outputs_used()) {
    log_error("%s: gpio_draw(%d): GPO out of range (0..%d)", gpio.driver.c_str(), num + 1, GPOS);
    return -1;
  }
  WidgetGPO* gpo = static_cast<WidgetGPO*>(widget->data);
  int value = gpo != nullptr ? number_to_int(property_number(&gpo->expression)) : 0;
  gpio_set(num, value);
  return 0;
}
