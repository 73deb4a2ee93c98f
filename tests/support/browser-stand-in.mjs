// Stands in for the system browser in host tests of the provider sign-in: it opens the provider
// page it is given, signs in there with the account named in its environment, follows the answer
// to the relay page, hands the relay's link to the program by launching it a second time (as the
// desktop does), and notes each link it handed over, one a line. A link left in "<log>.first" is
// handed over before the sign-in's own.
import { appendFileSync, existsSync, readFileSync, rmSync } from 'node:fs';
import { spawn } from 'node:child_process';

const [address] = process.argv.slice(2);
const { STAND_IN_EMAIL: email, STAND_IN_NAME: fullName, STAND_IN_LOG: log, QUORVANE_HOST: host } = process.env;

// What the relay page does with the answer it is sent: its parameters, but for its own target,
// go to the program's callback link.
function relayTarget(relay) {
  const target = new URL('quorvane://auth/callback');
  for (const [name, value] of relay.searchParams) if (name !== 'deep_link') target.searchParams.append(name, value);
  return `${target.href}${relay.hash}`;
}

function launchProgram(link) {
  const second = spawn(host, [link], { stdio: 'ignore' });
  return new Promise((resolve) => second.once('exit', resolve));
}

// A link someone else sends the program first, while the sign-in is still at the provider.
if (existsSync(`${log}.first`)) {
  await launchProgram(readFileSync(`${log}.first`, 'utf8').trim());
  rmSync(`${log}.first`);
  await new Promise((resolve) => setTimeout(resolve, 1000));
}

const providerPage = await (await fetch(address)).text();
const formToken = /name="form_token" value="([^"]+)"/.exec(providerPage)?.[1];
const chosen = await fetch(new URL('/auth/v1/authorize/choose', address), {
  method: 'POST',
  redirect: 'manual',
  headers: { 'content-type': 'application/x-www-form-urlencoded' },
  body: new URLSearchParams({ form_token: formToken ?? '', email, full_name: fullName }),
});
const back = new URL(chosen.headers.get('location'));
const link = back.protocol === 'quorvane:' ? back.href : relayTarget(back);
appendFileSync(log, `${link}\n`);
await launchProgram(link);
