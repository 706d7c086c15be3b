import { command } from './api.js';
import { act, el, errorLine, levelOf, percent } from './dom.js';
import { ModeNames } from './thermostat.js';

const FanSpeeds = [['Off', 0], ['Low', 85], ['Medium', 170], ['High', 255]];
const ModeCommands = { Off: 'SetHCModeOff', Auto: 'SetAutoMode', Heat: 'SetHeatMode', Cool: 'SetCoolMode' };

// What a device can do, read from the commands its description lists.
export function capabilities(description) {
  const names = new Set((description.commands || []).map((c) => c.name));
  const modem = description.deviceType === 'Trx';
  return {
    modem,
    load: !modem && names.has('StatusRequest') && names.has('On'),
    dim: names.has('Brighten'),
    fan: names.has('SetFanLevel'),
    thermostat: names.has('ReadThermostatData'),
    battery: Boolean(description.properties && description.properties.BatteryPowered),
  };
}

// One device's card: its state as last heard and the controls its kind has.
export class DeviceCard {
  constructor(device, onDetails) {
    this.device = device;
    this.caps = capabilities(device);
    this.error = errorLine();
    const quiet = !this.caps.modem && !this.caps.load && !this.caps.thermostat;
    this.state = el('span', { class: 'state', text: this.caps.modem ? `link ${device.link || '?'}` : quiet ? 'no report yet' : '' });
    const title = device.name || '(no name)';
    this.element = el('article', { class: 'card', 'data-device': device.device, 'aria-label': title },
      el('div', { class: 'row' }, el('h3', { text: title }),
        this.caps.battery ? el('span', { class: 'badge', text: 'battery' }) : null),
      el('div', { class: 'meta', text: [device.deviceType || 'unknown kind', device.device, device.location].filter(Boolean).join(' · ') }),
      el('div', { class: 'row' }, this.state),
      ...this.controls(),
      this.error,
      el('div', { class: 'row' }, el('button', { type: 'button', text: 'Details', onclick: () => onDetails(device) })));
  }

  controls() {
    const parts = [];
    const address = this.device.device;
    if (this.caps.load) {
      const on = el('button', { type: 'button', text: 'On', onclick: () => this.switchTo(on, 255) });
      const off = el('button', { type: 'button', text: 'Off', onclick: () => this.switchTo(off, 0) });
      parts.push(el('div', { class: 'row' }, on, off));
    }
    if (this.caps.dim) {
      this.slider = el('input', { type: 'range', min: 0, max: 100, step: 1, value: 0, 'aria-label': 'Level in percent',
        onchange: () => this.switchTo(this.slider, levelOf(Number(this.slider.value))) });
      parts.push(el('label', { class: 'row' }, 'Level', this.slider));
    }
    if (this.caps.fan) {
      this.fan = el('select', { 'aria-label': 'Fan speed', onchange: () => act(this.fan, this.error, async () => {
        await command(address, 'SetFanLevel', { Value: this.fan.value });
        this.showFan(Number(this.fan.value));
      }) }, FanSpeeds.map(([name, value]) => el('option', { value, text: name })));
      parts.push(el('label', {}, 'Fan', this.fan));
    }
    if (this.caps.thermostat) parts.push(this.thermostatControls());
    return parts;
  }

  thermostatControls() {
    const address = this.device.device;
    this.mode = el('select', { 'aria-label': 'Mode', onchange: () => act(this.mode, this.error,
      () => command(address, ModeCommands[this.mode.value])) }, ModeNames.map((m) => el('option', { value: m, text: m })));
    this.fanMode = el('select', { 'aria-label': 'Fan mode', onchange: () => act(this.fanMode, this.error,
      () => command(address, this.fanMode.value === 'on' ? 'SetFanOn' : 'SetFanAuto')) },
    el('option', { value: 'auto', text: 'Auto' }), el('option', { value: 'on', text: 'On' }));
    const setPoint = (label, key) => {
      // Typed and not yet set: a report must not overwrite it, even once the focus
      // has moved on to the Set button.
      const input = el('input', { type: 'number', min: 0, max: 255, 'aria-label': `${label} set point`,
        oninput: () => { input.dataset.typed = '1'; } });
      const set = el('button', { type: 'button', text: 'Set', onclick: () => {
        const value = input.value;
        delete input.dataset.typed;
        return act(set, this.error, () => command(address, key, { Value: value }));
      } });
      return [input, el('label', {}, label, input, set)];
    };
    const [heat, heatRow] = setPoint('Heat', 'SetHeatSetpoint');
    const [cool, coolRow] = setPoint('Cool', 'SetCoolSetpoint');
    this.heat = heat;
    this.cool = cool;
    return el('div', { class: 'row' }, el('label', {}, 'Mode', this.mode), el('label', {}, 'Fan', this.fanMode), heatRow, coolRow);
  }

  switchTo(control, level) {
    const address = this.device.device;
    return act(control, this.error, async () => {
      const reply = level === 0 ? await command(address, 'Off') : await command(address, 'On', { OnLevel: level });
      this.showLevel(reply.OnLevel !== undefined ? reply.OnLevel : level);
    });
  }

  showLevel(level) {
    if (this.caps.dim) {
      this.state.textContent = level === 0 ? 'Off' : `On ${percent(level)}%`;
      this.slider.value = percent(level);
    } else {
      this.state.textContent = level === 0 ? 'Off' : 'On';
    }
  }

  showFan(level) {
    let nearest = FanSpeeds[0];
    for (const speed of FanSpeeds) if (Math.abs(speed[1] - level) < Math.abs(nearest[1] - level)) nearest = speed;
    this.fan.value = nearest[1];
  }

  // Values of a thermostat's data report (or the single values it reports on change).
  showThermostat(values) {
    const celsius = values.celsius !== undefined ? values.celsius : this.celsius;
    this.celsius = celsius;
    const unit = celsius === false ? '°F' : '°C';
    if (values.temperature !== undefined) this.temperature = values.temperature;
    if (values.humidity !== undefined) this.humidity = values.humidity;
    if (values.mode !== undefined) this.mode.value = ModeNames[values.mode] || 'Off';
    if (values.fanOn !== undefined) this.fanMode.value = values.fanOn ? 'on' : 'auto';
    // A report must not overwrite what the user is typing.
    const editing = (input) => document.activeElement === input || input.dataset.typed !== undefined;
    if (values.heat !== undefined && !editing(this.heat)) this.heat.value = values.heat;
    if (values.cool !== undefined && !editing(this.cool)) this.cool.value = values.cool;
    const parts = [];
    if (this.temperature !== undefined) parts.push(`${this.temperature} ${unit}`);
    if (this.humidity !== undefined) parts.push(`${this.humidity}% humidity`);
    this.state.textContent = parts.join(', ');
  }

  // What a sensor or a remote last reported.
  showReport(message) {
    const what = message.message.replace(/Broadcast$/, '');
    const group = message.LinkGroup !== undefined ? ` (button ${message.LinkGroup})` : '';
    this.state.textContent = `${what}${group} at ${new Date().toLocaleTimeString()}`;
  }

  showError(text) { this.error.textContent = text; }
}
