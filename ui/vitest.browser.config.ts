import { defineConfig } from 'vitest/config';

// Tests in a real headless Chromium driven by playwright-core: the renderer screenshot
// comparisons and the end-to-end runs. They start their own servers and browsers.
// CORVANE_BENCH=1 also picks up the measurements (*.bench.ts), which are never run as tests.
export default defineConfig({
  test: {
    environment: 'node',
    include: process.env.CORVANE_BENCH ? ['e2e/**/*.bench.ts'] : ['e2e/**/*.test.ts'],
    testTimeout: 300_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
