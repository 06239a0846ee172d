import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import App from "./App";
import { reportKeysToWindow } from "./app/window";
import { initLanguage } from "./i18n";
import { ErrorBoundary } from "./shell/ErrorBoundary";
import "./fonts.css";
import "./styles.css";

reportKeysToWindow();
initLanguage();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <ErrorBoundary>
      <App />
    </ErrorBoundary>
  </StrictMode>,
);
