-- wrk script: the page's SOF_GetVersion request.
wrk.method = "POST"
wrk.body = "label=SOF_GetVersion"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
