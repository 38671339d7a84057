// A stand-in until the page is written: shows the run's state.
const run = await (await fetch("/api/v1/run")).json();
document.title = `borvex-serve: ${run.frames} frames, run ${run.run}`;
