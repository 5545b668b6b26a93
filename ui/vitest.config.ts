import { defineConfig } from 'vitest/config';
import solid from 'vite-plugin-solid';

// Unit tests of the pure parts and of the pages against a fake back end, in jsdom.
export default defineConfig({
  plugins: [solid()],
  resolve: { conditions: ['development', 'browser'] },
  test: { environment: 'jsdom', include: ['src/**/*.test.{ts,tsx}'] },
});
