// Stands in for the system browser in host tests of the provider sign-in: it opens the provider
// page it is given, signs in there with the account named in its environment, follows the answer
// to the relay page, which it opens in Chromium, hands the link that page points to on to the
// program by launching it a second time (as the desktop does), and notes each link it handed over,
// one a line. A link left in "<log>.first" is handed over before the sign-in's own.
import { appendFileSync, existsSync, readFileSync, rmSync } from 'node:fs';
import { spawn } from 'node:child_process';
import { launchChromium } from './page-harness.mjs';

const [address] = process.argv.slice(2);
const { STAND_IN_EMAIL: email, STAND_IN_NAME: fullName, STAND_IN_LOG: log, QUORVANE_HOST: host } = process.env;

// The program link the relay page offers once its script has run.
async function relayTarget(relay) {
  const browser = await launchChromium();
  try {
    const page = await browser.newPage();
    await page.clock.pauseAt(Date.now() + 1000);
    await page.goto(relay.href);
    return await page.$eval('#open-link', (link) => link.getAttribute('href'));
  } finally {
    await browser.close();
  }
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
const link = back.protocol === 'quorvane:' ? back.href : await relayTarget(back);
appendFileSync(log, `${link}\n`);
await launchProgram(link);
