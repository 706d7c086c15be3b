// Writes the expected sunrise and sunset table of the sun-time tests, from an
// independent calculation, as tab-separated lines on standard output:
//   place  zone  latitude  longitude(east +)  date  sunrise  sunset
// A time is the local date and time in the zone, or "none" when the sun does not
// rise or set that day. Run once: npm ci && npm run generate
//
// The times are found from the package's sun position alone (the moment the centre
// of the sun passes 0.833 degrees below the horizon, the usual allowance for
// refraction and the sun's radius). Its ready-made getTimes places the day's solar
// noon by a short approximation that runs about a minute and a half late, which
// would use up most of the tolerance the tests allow.
const SunCalc = require('suncalc');

const horizon = -0.833 * Math.PI / 180;

function above(time, lat, lon) {
  return SunCalc.getPosition(new Date(time), lat, lon).altitude - horizon;
}

// The moment within [a, b] (ms) at which the sun crosses the horizon, to the second.
function crossing(a, b, lat, lon) {
  const rising = above(a, lat, lon) < 0;
  while (b - a > 500) {
    const middle = (a + b) / 2;
    if ((above(middle, lat, lon) < 0) === rising) a = middle; else b = middle;
  }
  return new Date(Math.round((a + b) / 2));
}

// The first sunrise and the first sunset between two moments, scanning by minutes.
function sunTimes(start, end, lat, lon) {
  const result = { sunrise: new Date(NaN), sunset: new Date(NaN) };
  const step = 60 * 1000;
  for (let t = start; t < end; t += step) {
    const before = above(t, lat, lon), after = above(t + step, lat, lon);
    if (before < 0 && after >= 0 && isNaN(result.sunrise)) result.sunrise = crossing(t, t + step, lat, lon);
    if (before >= 0 && after < 0 && isNaN(result.sunset)) result.sunset = crossing(t, t + step, lat, lon);
  }
  return result;
}

const places = [
  ['Los Angeles', 'America/Los_Angeles', 34.0522, -118.2428,
   ['2025-01-15', '2025-03-09', '2025-06-21', '2025-11-02']],
  ['Tokyo', 'Asia/Tokyo', 35.6762, 139.6503, ['2025-06-21', '2025-12-21']],
  ['Kolkata', 'Asia/Kolkata', 22.5726, 88.3639, ['2025-03-20', '2025-09-01']],
  ["St. John's", 'America/St_Johns', 47.5615, -52.7126, ['2025-07-01', '2025-11-02']],
  ['Adelaide', 'Australia/Adelaide', -34.9285, 138.6007, ['2025-04-06', '2025-10-05', '2025-12-21']],
  // UTC+14, ten hours ahead of the sun: its days start on the UTC date before.
  ['Kiritimati', 'Pacific/Kiritimati', 1.8721, -157.4278, ['2025-06-21']],
  ['Berlin', 'Europe/Berlin', 52.52, 13.405, ['2025-03-30', '2025-10-26']],
  ['Oslo', 'Europe/Oslo', 59.9139, 10.7522, ['2025-06-21']],
  // Above the arctic circle only the days without sunrise or sunset: on its ordinary
  // days the sun crosses the horizon so flat that this package's position (good to
  // a few hundredths of a degree) moves the time by more than two minutes.
  ['Tromso', 'Europe/Oslo', 69.6492, 18.9553, ['2025-06-21', '2025-12-21']],
];

function local(date, zone) {
  if (isNaN(date.getTime())) return 'none';
  // sv-SE writes "YYYY-MM-DD HH:MM:SS".
  return new Intl.DateTimeFormat('sv-SE', {
    timeZone: zone, hourCycle: 'h23', year: 'numeric', month: '2-digit', day: '2-digit',
    hour: '2-digit', minute: '2-digit', second: '2-digit',
  }).format(date);
}

for (const [name, zone, lat, lon, dates] of places) {
  process.env.TZ = zone;
  for (const day of dates) {
    const [y, m, d] = day.split('-').map(Number);
    // The local calendar day, however long the clock change makes it.
    const times = sunTimes(new Date(y, m - 1, d).getTime(), new Date(y, m - 1, d + 1).getTime(), lat, lon);
    console.log([name, zone, lat, lon, day, local(times.sunrise, zone), local(times.sunset, zone)].join('\t'));
  }
}
