'use strict';
// For bench/kitserver_startup.py: pairs with kitserver as a HomeKit controller would,
// then keeps one encrypted session open with every On characteristic subscribed, and
// prints "ready" until its standard input closes. Node's modules come from the
// interoperability test's install (NODE_PATH).
const { HttpClient } = require('hap-controller');

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const HOST = '127.0.0.1';
const port = Number(args.port);
const ON = '25';
const shortType = (type) => String(type).replace(/^0+/, '').replace(/-0000-1000-8000-0026BB765291$/i, '').toUpperCase();

async function main() {
  const setup = new HttpClient('bridge', HOST, port);
  await setup.pairSetup(args.code);
  const data = setup.getLongTermData();
  setup.close();
  const client = new HttpClient(data.AccessoryPairingID, HOST, port, data, { usePersistentConnections: true });
  const accessories = await client.getAccessories();
  const on = [];
  for (const accessory of accessories.accessories)
    for (const service of accessory.services)
      for (const c of service.characteristics)
        if (shortType(c.type) === ON) on.push(`${accessory.aid}.${c.iid}`);
  await client.subscribeCharacteristics(on);
  process.stdout.write(`ready ${accessories.accessories.length} accessories, ${on.length} subscribed\n`);
  process.stdin.resume();
  process.stdin.on('end', () => { client.close(); process.exit(0); });
}

main().catch((e) => { process.stderr.write(`${e.stack || e}\n`); process.exit(1); });
