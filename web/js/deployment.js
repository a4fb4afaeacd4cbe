// Deployment settings the pages read (backend base URLs, image host, attribution line, push).
// This file holds the documented defaults for static hosting; the desktop shell and the
// development backend serve their own version of this path, made from their settings.
window.ZELNAR_DEPLOYMENT = {
  "api_base": "https://api.zelnar.example/api/v1",
  "demo_web_host": "demo.zelnar.example",
  "demo_api_base": "https://demo-api.zelnar.example/api/v1",
  "dev_backend_port": 8003,
  "image_host": "images.zelnar.example",
  "attribution_name": "Zelnar",
  "receipt_prefix": "ZP",
  "firebase_config": {},
  "web_push_public_key": ""
};
