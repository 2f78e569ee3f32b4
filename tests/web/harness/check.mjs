// Assertions that collect every failure before the test ends, so one run
// shows all that differs.
export class Checks {
  failures = [];

  equal(actual, expected, what) {
    const a = JSON.stringify(actual), e = JSON.stringify(expected);
    if (a !== e) this.failures.push(`${what}: got ${a}, expected ${e}`);
  }

  true(condition, what) {
    if (!condition) this.failures.push(what);
  }

  // Exits the process: 0 when nothing failed.
  finish(passed) {
    for (const failure of this.failures) console.error(`FAIL ${failure}`);
    if (this.failures.length === 0) console.log(passed);
    process.exit(this.failures.length === 0 ? 0 : 1);
  }
}
